// The boot log's file writer against a temporary folder (owner-only file, no symbolic link
// followed, nothing but a regular file written), and the export guard with works that throw:
// its boot lines, its daily-log lines and its fallback.
#include "addin/boot_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/export_guard.h"
#include "addin/log_window.h"

namespace {

namespace fs = std::filesystem;
using zr24_test::LogWindow;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class BootLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zr24-bootlog-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(BootLogFileTest, CreatesTheFileForItsOwnerAndAppendsLines) {
  const mode_t old = umask(0);
  const fs::path file = dir_ / "boot.log";
  EXPECT_TRUE(zr24_addin::appendLineToFile(file, "[enter] X"));
  EXPECT_TRUE(zr24_addin::appendLineToFile(file, "путь"));
  umask(old);
  EXPECT_EQ("[enter] X\nпуть\n", readFile(file));
  struct stat info {};
  ASSERT_EQ(0, stat(file.c_str(), &info));
  EXPECT_EQ(static_cast<mode_t>(S_IRUSR | S_IWUSR), info.st_mode & 07777);
}

TEST_F(BootLogFileTest, RefusesALinkAFifoAndAMissingFolder) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "kept\n";
  const fs::path link = dir_ / "link.log";
  fs::create_symlink(target, link);
  EXPECT_FALSE(zr24_addin::appendLineToFile(link, "line"));
  EXPECT_EQ("kept\n", readFile(target));

  const fs::path fifo = dir_ / "fifo.log";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_FALSE(zr24_addin::appendLineToFile(fifo, "line"));  // returns instead of waiting

  EXPECT_FALSE(zr24_addin::appendLineToFile(dir_ / "missing" / "boot.log", "line"));
}

TEST(ExportGuard, ANormalCallReturnsTheWorksResult) {
  LogWindow window;
  EXPECT_EQ(7, zr24_addin::guardedExportCall<long>("Probe", -1, [] { return 7L; }));
  const std::vector<std::string> boot = window.bootLines();
  ASSERT_EQ(3u, boot.size());
  EXPECT_EQ("[enter] Probe", boot[0]);
  EXPECT_EQ("[activeLogPath] Probe -> " + LogWindow::dailyLogPath().string(), boot[1]);
  EXPECT_EQ("[exit] Probe", boot[2]);
}

TEST(ExportGuard, AThrowingWorkEndsInTheFallback) {
  {
    LogWindow window;
    EXPECT_EQ(-1, zr24_addin::guardedExportCall<long>(
                      "Probe", -1, []() -> long { throw std::runtime_error("broken work"); }));
    const std::vector<std::string> boot = window.bootLines();
    ASSERT_EQ(4u, boot.size());
    EXPECT_EQ("[std_exception] Probe -> broken work", boot[2]);
    EXPECT_EQ("[exit_fallback] Probe", boot[3]);
    const std::vector<std::string> expected = {"enter", "Unhandled std::exception: broken work",
                                               "exit_fallback"};
    EXPECT_EQ(expected, window.messages("Zr24AddInExports", "Probe"));
    EXPECT_EQ("error", window.dailyLines("Zr24AddInExports", "Probe").at(1).level);
  }
  {
    LogWindow window;
    EXPECT_EQ(3, zr24_addin::guardedExportCall<int>("Probe", 3, []() -> int { throw 42; }));
    const std::vector<std::string> boot = window.bootLines();
    ASSERT_EQ(4u, boot.size());
    EXPECT_EQ("[unknown_exception] Probe", boot[2]);
    EXPECT_EQ("[exit_fallback] Probe", boot[3]);
    const std::vector<std::string> expected = {"enter", "Unhandled unknown exception",
                                               "exit_fallback"};
    EXPECT_EQ(expected, window.messages("Zr24AddInExports", "Probe"));
  }
}

// The test copy's boot log is its own: a process that writes the deliverable's shared one
// meanwhile, as another checkout's tests do, leaves no line in the window.
TEST(ExportGuard, AnotherProcessWritingTheSharedBootLogStaysOutOfTheWindow) {
  EXPECT_FALSE(LogWindow::bootLogIsShared());
  zr24_test::ForeignBootLogWriter other;
  LogWindow window;
  other.waitLines(4);
  EXPECT_EQ(7, zr24_addin::guardedExportCall<long>("GetClassNames", -1, [] { return 7L; }));
  other.waitLines(4);
  const std::vector<std::string> expected = {
      "[enter] GetClassNames",
      "[activeLogPath] GetClassNames -> " + LogWindow::dailyLogPath().string(),
      "[exit] GetClassNames"};
  EXPECT_EQ(expected, window.bootLines());
}

// The host's entry points cannot let an exception through: a change that drops noexcept
// from one of them fails to build here.
int throwingWork() { throw std::runtime_error("x"); }
static_assert(noexcept(zr24_addin::guardedExportCall<int>("x", 0, &throwingWork)));
static_assert(noexcept(zr24_addin::appendBootLogLine("x")));

}  // namespace
