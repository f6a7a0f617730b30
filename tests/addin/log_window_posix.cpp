// Where the Linux add-in writes its logs in the tests: the boot log in /tmp (the
// deliverable) or in the build tree (the test copy, ZR24_TEST_BOOT_LOG_DIR), the daily log
// in a temporary home of the test process.
#include "addin/log_window.h"

#include <stdlib.h>

#include <system_error>

namespace zr24_test {

namespace fs = std::filesystem;

namespace {

fs::path makeTestHome() {
  char pattern[] = "/tmp/zr24-addin-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  const fs::path home = made != nullptr ? fs::path(made) : fs::temp_directory_path();
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", home.c_str(), 1);
  // The marks of abandoned documents too: every emulator reports the same DeviceID, so a
  // shared folder would carry one test's marks into another's.
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  return home;
}

// Set before main, so that the first logger of the process, in the test program or in the
// loaded library, takes this folder.
const fs::path g_testHome = makeTestHome();

struct HomeCleanup {
  ~HomeCleanup() {
    std::error_code ec;
    fs::remove_all(g_testHome, ec);
  }
} g_homeCleanup;

}  // namespace

const fs::path& testLogDirectory() {
  static const fs::path directory = g_testHome / "Velantix" / "1C";
  return directory;
}

fs::path LogWindow::bootLogPath() {
#ifdef ZR24_TEST_BOOT_LOG_DIR
  return fs::path(ZR24_TEST_BOOT_LOG_DIR) / "zr24_addin_boot.log";
#else
  return sharedBootLogPath();
#endif
}

bool LogWindow::bootLogIsShared() { return bootLogPath() == sharedBootLogPath(); }

fs::path LogWindow::sharedBootLogPath() { return "/tmp/zr24_addin_boot.log"; }

fs::path LogWindow::dailyLogPath() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(testLogDirectory(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("1C_", 0) == 0 && entry.path().extension() == ".log") return entry.path();
  }
  return {};
}

}  // namespace zr24_test
