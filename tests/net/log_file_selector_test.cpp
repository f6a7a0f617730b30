/*
 * Checks selectRecentLogFiles on a temporary folder. Each test creates files under chosen names,
 * asks for a number of dates and compares the returned file names in order. The cases cover which
 * names count as dated logs or their numbered copies, the cut after the newest dates, the text
 * order of one date's copies, which file kinds are taken, and empty results for unusable input.
 */
#include "net/log_file_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_test_support.h"

namespace {

namespace fs = std::filesystem;
using zr24_net::selectRecentLogFiles;

class LogFileSelectorTest : public ::testing::Test {
 protected:
  void touch(const std::string& name) { ASSERT_TRUE(zr24_test::writeFile(dir_.path() / name, "x")); }

  // Keeps the selector's order and reduces each path to its file name. The check inside the loop
  // makes sure every result lies directly in the test folder, so comparing names alone loses
  // nothing.
  std::vector<std::string> selectedNames(int dates) const {
    std::vector<std::string> names;
    for (const fs::path& path : selectRecentLogFiles(dir_.path(), dates)) {
      EXPECT_EQ(dir_.path(), path.parent_path());
      names.push_back(path.filename().string());
    }
    return names;
  }

  zr24_test::TempFolder dir_;
};

TEST_F(LogFileSelectorTest, TakesNewestDatesWithTheirRotatedCopies) {
  // Only the first three names match. The others add a suffix, use a one-digit month, carry a
  // leading character or a trailing dot, or are no log at all.
  for (const char* name : {"1C_2024-03-05.log", "1C_2024-03-05.log.1", "1C_2024-03-04.log", "notes.txt",
                           "1C_2024-03-05.log.bak", "1C_2024-3-05.log", "x1C_2024-03-05.log",
                           "1C_2024-03-05.log."}) {
    touch(name);
  }
  const std::vector<std::string> expected = {"1C_2024-03-05.log", "1C_2024-03-05.log.1", "1C_2024-03-04.log"};
  EXPECT_EQ(expected, selectedNames(7));
}

TEST_F(LogFileSelectorTest, StopsAfterTheRequestedNumberOfDates) {
  for (int day = 1; day <= 10; ++day) {
    touch("1C_2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".log");
  }
  const std::vector<std::string> names = selectedNames(7);
  // Seven of the ten dates, counted from the newest: 10 down to 04.
  ASSERT_EQ(7U, names.size());
  EXPECT_EQ("1C_2024-01-10.log", names.front());
  EXPECT_EQ("1C_2024-01-04.log", names.back());
  EXPECT_EQ(std::vector<std::string>{"1C_2024-01-10.log"}, selectedNames(1));
}

TEST_F(LogFileSelectorTest, CountsOnlyDatesThatHaveFiles) {
  touch("1C_2024-01-01.log");
  touch("1C_2024-03-05.log");
  // The two dates lie two months apart and both are kept, because dates are counted among existing
  // files, not as calendar days.
  const std::vector<std::string> expected = {"1C_2024-03-05.log", "1C_2024-01-01.log"};
  EXPECT_EQ(expected, selectedNames(7));
}

TEST_F(LogFileSelectorTest, OrdersCopiesOfOneDateAsText) {
  for (const char* name : {"1C_2024-03-05.log.2", "1C_2024-03-05.log.10", "1C_2024-03-05.log",
                           "1C_2024-03-05.log.1"}) {
    touch(name);
  }
  // Text order puts ".10" before ".2" because 1 sorts before 2. The bare name comes first as a
  // prefix of all the others.
  const std::vector<std::string> expected = {"1C_2024-03-05.log", "1C_2024-03-05.log.1", "1C_2024-03-05.log.10",
                                             "1C_2024-03-05.log.2"};
  EXPECT_EQ(expected, selectedNames(7));
}

TEST_F(LogFileSelectorTest, SelectsRegularFilesAndLinksToThem) {
  touch("target.txt");
  fs::create_directory(dir_.path() / "1C_2024-03-06.log");
  fs::create_symlink(dir_.path() / "target.txt", dir_.path() / "1C_2024-03-05.log");
  fs::create_symlink(dir_.path() / "gone.txt", dir_.path() / "1C_2024-03-07.log");  // dangling
  fs::create_symlink(dir_.path() / "1C_2024-03-06.log", dir_.path() / "1C_2024-03-08.log");  // to a folder
  // The folder, the dangling link and the link to a folder are skipped, although their names
  // match.
  EXPECT_EQ(std::vector<std::string>{"1C_2024-03-05.log"}, selectedNames(7));
}

TEST_F(LogFileSelectorTest, EmptyWithoutAUsableDirectoryOrCount) {
  touch("1C_2024-03-05.log");
  EXPECT_TRUE(selectRecentLogFiles(dir_.path(), 0).empty());
  EXPECT_TRUE(selectRecentLogFiles(dir_.path(), -3).empty());
  EXPECT_TRUE(selectRecentLogFiles(dir_.path() / "missing", 7).empty());
  EXPECT_TRUE(selectRecentLogFiles(dir_.path() / "1C_2024-03-05.log", 7).empty());
  EXPECT_TRUE(selectRecentLogFiles(fs::path(), 7).empty());
}

}  // namespace
