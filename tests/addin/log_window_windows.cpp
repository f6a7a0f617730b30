// Where the Windows add-in writes its logs under wine: the boot log in the user's temporary
// folder, the daily log under the documents folder that the test prefix keeps in the build
// tree. Both are shared by the test programs of the prefix, which take one lock for them,
// and by nothing else: the boot log is read whole.
#include "addin/log_window.h"

#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <system_error>

namespace zr24_test {

namespace fs = std::filesystem;

const fs::path& testLogDirectory() {
  static const fs::path directory = [] {
    wchar_t documents[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                       documents);
    return fs::path(documents) / "Velantix" / "1C";
  }();
  return directory;
}

fs::path LogWindow::bootLogPath() {
  std::error_code ec;
  return fs::temp_directory_path(ec) / "zr24_addin_boot.log";
}

bool LogWindow::bootLogIsShared() { return false; }

fs::path LogWindow::sharedBootLogPath() { return bootLogPath(); }

// Today's file: the folder outlives the run and keeps the files of earlier days.
fs::path LogWindow::dailyLogPath() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  char name[32] = {};
  std::strftime(name, sizeof name, "1C_%Y-%m-%d.log", &local);
  std::error_code ec;
  const fs::path file = testLogDirectory() / name;
  return fs::exists(file, ec) ? file : fs::path();
}

}  // namespace zr24_test
