/*
 * Checks that setError replaces the whole target string, keeping embedded NUL bytes, and ignores a
 * null target. It also checks that system error text reads as prefix, colon, number, space, then
 * the system's words.
 */
#include "base/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zr24_base {
namespace {

TEST(ErrorText, SetErrorReplacesTheTextOrIsIgnoredWithoutATarget) {
  std::string error = "an older, longer text";
  setError(&error, "new");
  EXPECT_EQ("new", error);
  setError(&error, std::string_view("with\0nul", 8));
  EXPECT_EQ(std::string("with\0nul", 8), error);
  setError(nullptr, "nobody reads this");
}

TEST(ErrorText, WordsASystemErrorAsPrefixNumberAndTheSystemsWords) {
  EXPECT_EQ("TCP send failed: 32 Broken pipe",
            formatSystemErrorText("TCP send failed", 32, "Broken pipe"));
  // The space after the number stays even when the system's words are empty.
  EXPECT_EQ("open: -1 ", formatSystemErrorText("open", -1, ""));
  // systemErrorText takes its words from strerror for the given errno, shown here with EIO.
  EXPECT_EQ(std::string("Ошибка записи в serial-порт: ") + std::to_string(EIO) + " " +
                std::strerror(EIO),
            systemErrorText("Ошибка записи в serial-порт", EIO));
}

}  // namespace
}  // namespace zr24_base
