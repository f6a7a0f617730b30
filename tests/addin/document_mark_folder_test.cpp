// Where the Linux add-in keeps the marks of abandoned documents: the user's state folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "addin/document_mark_folder.h"

namespace {

// Sets or unsets one variable for the scope, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DocumentMarkFolderTest, TheUsersStateFolderThenVelantix1CMarks) {
  const struct {
    const char* xdgStateHome;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/state", "/home/u", "/state/Velantix/1C/marks"},
      {"relative/state", "/home/u", "/home/u/.local/state/Velantix/1C/marks"},
      {"", "/home/u", "/home/u/.local/state/Velantix/1C/marks"},
      {nullptr, "/home/u", "/home/u/.local/state/Velantix/1C/marks"},
      {"/state", nullptr, "/state/Velantix/1C/marks"},
      {nullptr, nullptr, ""},  // no folder of the user's own: marks stay in the process
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdgStateHome ? c.xdgStateHome : "<unset>") + " / " +
                 (c.home ? c.home : "<unset>"));
    ScopedVariable xdg("XDG_STATE_HOME", c.xdgStateHome);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(c.folder, zr24_addin::documentMarkFolder().string());
  }
}

}  // namespace
