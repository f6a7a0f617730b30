// The abandoned-document marks on disk: the file names, the files themselves, a folder that
// cannot take them (the mark then holds in memory, and the log says so once), and two
// processes setting and clearing the marks of two registers in one folder at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "driver/device_registry.h"
#include "driver/document_marks.h"
#include "fixtures/log_folder/log_folder.h"
#include "fixtures/temp_folder/temp_folder.h"

namespace zr24_driver {
namespace {

namespace fs = std::filesystem;

using zr24_test::countOf;
using zr24_test::wholeDailyLog;

const zr24_test::LogFolderForTests g_logFolder("zr24-document-marks-test");

DeviceSession sessionOf(const std::string& deviceId) {
  DeviceSession session;
  session.deviceId = deviceId;
  session.state = DeviceState::kReady;
  return session;
}

// Every byte of a DeviceID is kept, so no two registers share a file: not those that differ
// only in letter case, nor names that would climb out of the folder or end a C string.
TEST(DocumentMarksTest, FileNameIsTheDeviceIdInLowerCaseHex) {
  const struct {
    std::string deviceId;
    const char* name;
  } cases[] = {
      {"ZR24EMU00000000000A1", "5a523234454d5530303030303030303030304131.mark"},
      {"zr24emu00000000000a1", "7a723234656d7530303030303030303030306131.mark"},
      {"../x", "2e2e2f78.mark"},
      {"/", "2f.mark"},
      {std::string("a\0b", 3), "610062.mark"},
      {"\x7f\x80\xff\n", "7f80ff0a.mark"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, DocumentMarks::fileName(c.deviceId));
  }
}

TEST(DocumentMarksTest, SetHoldsClearAndTheFilesAreTheUsersOnly) {
  zr24_test::TempFolder temp("zr24-marks");
  const fs::path folder = temp / "state" / "Velantix" / "1C" / "marks";
  DocumentMarks marks(folder);
  const std::string id = "ZR24EMU00000000000A1";
  EXPECT_FALSE(marks.holds(id));
  marks.set(id);
  marks.set(id);  // again: still one mark
  EXPECT_TRUE(marks.holds(id));
  EXPECT_FALSE(marks.holds("zr24emu00000000000a1"));
  EXPECT_TRUE(DocumentMarks(folder).holds(id));  // another store, as another process
  const fs::path file = folder / DocumentMarks::fileName(id);
  struct stat info {};
  ASSERT_EQ(0, ::lstat(file.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(0, info.st_size);
  EXPECT_EQ(0600u, info.st_mode & 0777);
  for (const fs::path& made : {temp / "state", folder}) {
    ASSERT_EQ(0, ::stat(made.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777) << made;
  }

  marks.clear(id);
  EXPECT_FALSE(marks.holds(id));
  EXPECT_FALSE(fs::exists(file));
  marks.clear(id);  // nothing there: done all the same
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(0u, countOf(wholeDailyLog(), "[DocumentMarks]"));
}

// A link at the mark's name is never followed: its target stays as it was.
TEST(DocumentMarksTest, ALinkAtTheMarksNameIsNotFollowed) {
  zr24_test::TempFolder temp("zr24-marks");
  const std::string id = "REG";
  fs::create_directories(temp / "marks");
  fs::create_symlink(temp / "elsewhere", temp / "marks" / DocumentMarks::fileName(id));
  DocumentMarks(temp / "marks").set(id);
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
}

// How many lines of the daily log say `text` of the store in `folder` (its lines end with it).
std::size_t saidFor(const std::string& text, const fs::path& folder) {
  const std::string ending = " (" + folder.string() + ")";
  std::size_t said = 0;
  std::istringstream lines(wholeDailyLog());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos && line.size() >= ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      ++said;
    }
  }
  return said;
}

// A folder that cannot take the mark file (a file stands where it should be): the registry's
// mark holds all the same, nothing throws, and the log says it once. Each kind of failure is
// said once, whichever came first: a DeviceID of 128 bytes makes a file name of 261 bytes, too
// long for the file system (even for root), so making, removing and reading its mark all fail.
TEST(DocumentMarksTest, AFolderThatCannotTakeTheMarkLeavesItInMemoryAndSaysSoOnce) {
  const std::string notKept = "[warning] [DocumentMarks] mark | The mark of an abandoned "
                              "document could not be kept on disk";
  const std::string notRemoved = "[warning] [DocumentMarks] mark | The mark file of a settled "
                                 "document could not be removed";
  const std::string notRead = "[warning] [DocumentMarks] mark | The mark files could not be read";
  {
    zr24_test::TempFolder temp("zr24-marks");
    { std::ofstream(temp / "marks") << "not a folder"; }
    DeviceRegistry registry(temp / "marks");
    ASSERT_TRUE(registry.upsert(sessionOf("REG-1")));
    ASSERT_TRUE(registry.upsert(sessionOf("REG-2")));
    EXPECT_TRUE(registry.setDocumentAbandoned("REG-1", true));
    EXPECT_TRUE(registry.setDocumentAbandoned("REG-2", true));
    EXPECT_TRUE(registry.get("REG-1")->documentAbandoned);
    registry.parkDocumentAbandoned("REG-1");
    EXPECT_TRUE(registry.takeParkedDocumentAbandoned("REG-1"));
    EXPECT_FALSE(registry.takeParkedDocumentAbandoned("REG-1"));
    EXPECT_EQ(1u, saidFor(notKept, temp / "marks")) << wholeDailyLog();
  }

  enum class Step { kSet, kClear, kRead };
  const struct {
    const char* name;
    Step steps[3];
  } orders[] = {
      {"made first", {Step::kSet, Step::kRead, Step::kClear}},
      {"removed first", {Step::kClear, Step::kSet, Step::kRead}},
      {"read first", {Step::kRead, Step::kClear, Step::kSet}},
  };
  const std::string id(128, 'R');
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    zr24_test::TempFolder temp("zr24-marks");
    DeviceRegistry registry(temp.path());
    ASSERT_TRUE(registry.upsert(sessionOf(id)));
    for (const Step step : order.steps) {
      for (int twice = 0; twice < 2; ++twice) {
        if (step == Step::kRead) {
          EXPECT_FALSE(registry.takeParkedDocumentAbandoned(id));
        } else {
          EXPECT_TRUE(registry.setDocumentAbandoned(id, step == Step::kSet));
          EXPECT_EQ(step == Step::kSet, registry.get(id)->documentAbandoned);
        }
      }
    }
    for (const std::string& text : {notKept, notRemoved, notRead}) {
      EXPECT_EQ(1u, saidFor(text, temp.path())) << text << "\n" << wholeDailyLog();
    }
  }
}

// The registry's mark and its file go together; the file outlives the registry, and a
// connection's take leaves it in place until the clear.
TEST(DocumentMarksTest, TheRegistrysMarkOutlivesTheRegistry) {
  zr24_test::TempFolder temp("zr24-marks");
  {
    DeviceRegistry first(temp.path());
    ASSERT_TRUE(first.upsert(sessionOf("REG-1")));
    ASSERT_TRUE(first.setDocumentAbandoned("REG-1", true));
    EXPECT_FALSE(first.setDocumentAbandoned("absent", true));  // no session: no file
  }
  EXPECT_EQ(1, std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
  DeviceRegistry second(temp.path());
  EXPECT_FALSE(second.takeParkedDocumentAbandoned("REG-2"));
  EXPECT_TRUE(second.takeParkedDocumentAbandoned("REG-1"));
  EXPECT_TRUE(second.takeParkedDocumentAbandoned("REG-1"));  // the file stays
  DeviceSession session = sessionOf("REG-1");
  session.documentAbandoned = true;
  ASSERT_TRUE(second.upsert(session));
  ASSERT_TRUE(second.setDocumentAbandoned("REG-1", false));
  EXPECT_FALSE(second.takeParkedDocumentAbandoned("REG-1"));
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Two processes, one register each, set and clear their marks in one folder at once; each
// sees exactly its own mark after every step, and both marks are there at the end.
TEST(DocumentMarksTest, TwoProcessesNeverTouchEachOthersMarks) {
  zr24_test::TempFolder temp("zr24-marks");
  const fs::path folder = temp / "marks";
  constexpr int kRounds = 300;
  const std::string ids[] = {"ZR24EMU00000000000A1", "zr24emu00000000000a1"};
  pid_t children[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      DocumentMarks marks(folder);
      int wrong = 0;
      for (int round = 0; round < kRounds; ++round) {
        marks.set(ids[i]);
        if (!marks.holds(ids[i])) ++wrong;
        marks.clear(ids[i]);
        if (marks.holds(ids[i])) ++wrong;
      }
      marks.set(ids[i]);
      ::_exit(wrong == 0 && marks.holds(ids[i]) ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  DocumentMarks marks(folder);
  EXPECT_TRUE(marks.holds(ids[0]));
  EXPECT_TRUE(marks.holds(ids[1]));
}

}  // namespace
}  // namespace zr24_driver
