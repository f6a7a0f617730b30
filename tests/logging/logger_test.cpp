// The file logger against real files in a temporary folder: line format, level filter,
// byte-order mark handling, rotation, the day boundary and the Linux directory rule.
#include "logging/logger.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_folder/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zr24_logging::Logger;
using zr24_logging::LogLevel;
using zr24_logging::RotationConfig;

// The three-byte mark that each fresh day file is expected to start with. Tests prepend it to
// expected contents and skip kBom.size() bytes before splitting lines.
const std::string kBom = "\xEF\xBB\xBF";

// 2024-03-05 14:07:09 UTC; the tests run with TZ=UTC so local time is UTC.
constexpr std::time_t kMarch5 = 1709647629;

// Converts whole seconds to the logger's clock, so the injected provider returns an exact instant.
// For example, at(kMarch5) is written as 14:07:09.
Logger::Clock::time_point at(std::time_t seconds) {
  return Logger::Clock::from_time_t(seconds);
}

// Reads in binary so the mark and every newline are compared byte for byte with the expected text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Truncates first so each case starts from exactly `content`. An empty string leaves a zero-byte
// file, which the "empty" case needs.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

class LoggerTest : public ::testing::Test {
 protected:
  // TZ is set and tzset called before any logger exists, so the logger's local-time formatting
  // matches the UTC instants noted beside the numbers.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    root_ = folder_.path();
    directory_ = root_ / "logs";
  }
  // Gives the owner back all rights on the day file, which the unreadable-file test strips. The
  // error_code overload keeps this quiet when the file does not exist.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dayFile(), fs::perms::owner_all, ec);  // so that the folder can go
  }

  // The default limit of 10485760 bytes with 5 backups is far above any test line, so rotation
  // only happens where a test passes a smaller limit. The clock reads now_ through the lambda, so
  // a test moves time by assigning now_ between calls.
  std::unique_ptr<Logger> makeLogger(RotationConfig rotation = {10485760, 5}) {
    auto logger = std::make_unique<Logger>(directory_, rotation);
    logger->setNowProviderForTests([this] { return now_; });
    return logger;
  }
  // The day file expected for kMarch5: the "1C_" prefix, the local date and ".log".
  fs::path dayFile() const { return directory_ / "1C_2024-03-05.log"; }
  // Backups are the day file's name with ".n" appended. After a rotation, ".1" holds the file that
  // was just moved away.
  fs::path backup(int n) const { return fs::path(dayFile().string() + "." + std::to_string(n)); }

  zr24_test::TempFolder folder_{"zr24-logger"};
  fs::path root_;
  fs::path directory_;
  Logger::Clock::time_point now_ = at(kMarch5);
};

// One row of the format test: the arguments of log() and the exact line expected after the mark.
struct LineCase {
  const char* name;
  LogLevel level;
  const char* component;
  const char* function;
  const char* message;
  const char* line;
};

// The rows show the format rules. " | message" is left out when the message is empty. An empty
// function leaves a trailing space after the component. A newline inside the message is written as
// it stands. A level outside the enum is tagged info.
const LineCase kLineCases[] = {
    {"full", LogLevel::kTrace, "Zr24AddInExports", "GetClassNames", "enter",
     "2024-03-05 14:07:09 [trace] [Zr24AddInExports] GetClassNames | enter\n"},
    {"no message", LogLevel::kError, "DriverCore", "connect", "",
     "2024-03-05 14:07:09 [error] [DriverCore] connect\n"},
    {"no function", LogLevel::kWarning, "C", "", "",
     "2024-03-05 14:07:09 [warning] [C] \n"},
    {"multi-line message", LogLevel::kDebug, "C", "f", "a\nb",
     "2024-03-05 14:07:09 [debug] [C] f | a\nb\n"},
    {"unknown level", static_cast<LogLevel>(9), "C", "f", "m",
     "2024-03-05 14:07:09 [info] [C] f | m\n"},
};

// Removing the folder first makes each case create the folder and a new file, so every case must
// begin with the mark.
TEST_F(LoggerTest, WritesOneLinePerCallWithByteOrderMark) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    auto logger = makeLogger();
    logger->log(c.level, c.component, c.function, c.message);
    EXPECT_EQ(kBom + c.line, readFile(dayFile()));
  }
}

// Values outside the enum, above and below the range, both map to "info".
TEST_F(LoggerTest, TagsFollowTheLevelTable) {
  EXPECT_EQ("error", Logger::toLevelTag(LogLevel::kError));
  EXPECT_EQ("warning", Logger::toLevelTag(LogLevel::kWarning));
  EXPECT_EQ("info", Logger::toLevelTag(LogLevel::kInfo));
  EXPECT_EQ("debug", Logger::toLevelTag(LogLevel::kDebug));
  EXPECT_EQ("trace", Logger::toLevelTag(LogLevel::kTrace));
  EXPECT_EQ("info", Logger::toLevelTag(static_cast<LogLevel>(5)));
  EXPECT_EQ("info", Logger::toLevelTag(static_cast<LogLevel>(-1)));
}

// Driver levels 0 and 1 write nothing, and each step from 2 to 6 admits one more level. Levels 7
// and -1 both give the set of 5, without trace. The file contents and isLogLevelEnabled must agree
// for each level.
TEST_F(LoggerTest, DriverLevelFiltersLines) {
  // Which of error..trace and an unknown level each driver level lets through.
  const struct {
    int driverLevel;
    const char* written;  // one letter per level: e w i d t, u = unknown level
  } cases[] = {{0, ""},      {1, ""},       {2, "e"},      {3, "ew"},     {4, "ewiu"},
               {5, "ewidu"}, {6, "ewidtu"}, {7, "ewidu"},  {-1, "ewidu"}};
  // The unknown level -3 behaves like info: its letter appears exactly where "i" does, for example
  // "ewiu" at driver level 4.
  const std::pair<char, LogLevel> levels[] = {
      {'e', LogLevel::kError}, {'w', LogLevel::kWarning}, {'i', LogLevel::kInfo},
      {'d', LogLevel::kDebug}, {'t', LogLevel::kTrace},   {'u', static_cast<LogLevel>(-3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driverLevel);
    fs::remove_all(directory_);
    auto logger = makeLogger();
    logger->setDriverLogLevel(c.driverLevel);
    std::string expected;
    for (const auto& [letter, level] : levels) {
      // The function name is the level's letter, so the character after "] [C] " in a written line
      // tells which level got through.
      logger->log(level, "C", std::string(1, letter), "");
      EXPECT_EQ(std::string(c.written).find(letter) != std::string::npos,
                logger->isLogLevelEnabled(level));
    }
    // When nothing passes the filter the file may not exist, and that counts as no lines.
    std::string content = fs::exists(dayFile()) ? readFile(dayFile()) : std::string();
    std::string letters;
    for (std::size_t pos = content.find("] [C] "); pos != std::string::npos;
         pos = content.find("] [C] ", pos + 1)) {
      // 6 is the length of "] [C] ", so pos + 6 is the first character of the function name.
      letters += content[pos + 6];
    }
    EXPECT_EQ(c.written, letters);
  }
}

// The first bytes decide whether an existing file is kept. A file shorter than three bytes, or one
// that begins with the mark, is appended to unchanged. An empty file gets the mark first. Three or
// more bytes without the mark are discarded and the file restarts with the mark.
TEST_F(LoggerTest, ExistingFileIsKeptOrRestartedByItsFirstBytes) {
  const struct {
    const char* name;
    std::string before;
    std::string after;  // what precedes the new line
  } cases[] = {
      {"empty", "", kBom},
      {"two bytes", "ab", "ab"},
      {"mark and text", kBom + "old\n", kBom + "old\n"},
      {"three foreign bytes", "old", kBom},
      {"long without mark", "old line\n", kBom},
  };
  const std::string line = "2024-03-05 14:07:09 [info] [C] f\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    // The file must exist before the logger is made, so the test creates the folder itself here.
    fs::create_directories(directory_);
    writeFile(dayFile(), c.before);
    makeLogger()->log(LogLevel::kInfo, "C", "f", "");
    EXPECT_EQ(c.after + line, readFile(dayFile()));
  }
}

// A file that cannot be read (here: write-only, opened by an unprivileged process) must
// be appended to, not emptied.
TEST_F(LoggerTest, UnreadableFileIsAppendedNotEmptied) {
  // Group and others get execute on both folders so the child, running as another user, can reach
  // the file. The file itself keeps only write bits, so it can be opened for appending but not
  // read.
  fs::create_directories(directory_);
  writeFile(dayFile(), "precious content\n");
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(directory_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(dayFile(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);

  // The unprivileged part runs in a forked child so that dropping the user id leaves the test
  // process unchanged.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes 2 and 3 tell apart a failed user switch and a file that is still readable. The
    // parent accepts only 0.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);  // root reads everything
    if (std::ifstream(dayFile()).is_open()) _exit(3);    // the file must be unreadable here
    // The logger is built directly rather than through makeLogger, with the same rotation settings
    // and clock. It must append without reading the file's first bytes.
    Logger logger(directory_, {10485760, 5});
    logger.setNowProviderForTests([this] { return now_; });
    logger.log(LogLevel::kInfo, "C", "f", "");
    // _exit ends the child without running destructors or exit handlers on its forked copies of
    // the fixture and test state.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  // The owner-read bit was removed, so it is restored before the parent reads the result.
  fs::permissions(dayFile(), fs::perms::owner_all);
  EXPECT_EQ("precious content\n2024-03-05 14:07:09 [info] [C] f\n", readFile(dayFile()));
}

// Sizes 99 and 100 bracket a limit of 100. The file at 99 bytes takes the line even though it then
// passes the limit, while the one at exactly 100 is moved to ".1" first, so the test is size >=
// limit before writing.
TEST_F(LoggerTest, RotatesAtTheSizeLimitBeforeWriting) {
  const std::string line = "2024-03-05 14:07:09 [info] [C] f\n";
  const std::uint64_t limit = 100;
  for (std::uint64_t size : {limit - 1, limit}) {
    SCOPED_TRACE(size);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    // The mark counts toward the size, so size - kBom.size() filler bytes make the file exactly
    // `size` bytes long.
    const std::string old = kBom + std::string(size - kBom.size(), 'x');
    writeFile(dayFile(), old);
    makeLogger({limit, 5})->log(LogLevel::kInfo, "C", "f", "");
    if (size < limit) {
      EXPECT_EQ(old + line, readFile(dayFile()));
      EXPECT_FALSE(fs::exists(backup(1)));
    } else {
      EXPECT_EQ(kBom + line, readFile(dayFile()));
      EXPECT_EQ(old, readFile(backup(1)));
    }
  }
}

// With all five slots full, the rotation drops ".5", shifts each ".n" to ".n+1" and moves the day
// file to ".1". A new day file with the mark then receives the line.
TEST_F(LoggerTest, RotationShiftsBackupsAndDropsTheOldest) {
  fs::create_directories(directory_);
  for (int i = 1; i <= 5; ++i) writeFile(backup(i), "b" + std::to_string(i));
  writeFile(dayFile(), kBom + std::string(200, 'x'));
  makeLogger({100, 5})->log(LogLevel::kInfo, "C", "f", "");

  EXPECT_EQ(kBom + std::string(200, 'x'), readFile(backup(1)));
  for (int i = 2; i <= 5; ++i) EXPECT_EQ("b" + std::to_string(i - 1), readFile(backup(i)));
  EXPECT_FALSE(fs::exists(backup(6)));
  EXPECT_EQ(kBom + "2024-03-05 14:07:09 [info] [C] f\n", readFile(dayFile()));
}

// The day file has no mark yet reaches ".1" unchanged, so rotation runs before the first-bytes
// rule could restart it. With one backup allowed, the old ".1" is overwritten and no ".2" appears.
TEST_F(LoggerTest, SingleBackupReplacesTheOldCopy) {
  fs::create_directories(directory_);
  writeFile(backup(1), "old copy");
  writeFile(dayFile(), std::string(150, 'y'));
  makeLogger({100, 1})->log(LogLevel::kInfo, "C", "f", "");
  EXPECT_EQ(std::string(150, 'y'), readFile(backup(1)));
  EXPECT_FALSE(fs::exists(backup(2)));
}

// When the day's file cannot be moved away, the backups must survive any number of lines.
TEST_F(LoggerTest, FailedRotationKeepsBackupsAndAppends) {
  fs::create_directories(directory_);
  for (int i = 1; i <= 5; ++i) writeFile(backup(i), "b" + std::to_string(i));
  const std::string old = kBom + std::string(200, 'x');
  writeFile(dayFile(), old);
  // A non-empty folder where the day's file would be parked makes the move fail.
  const fs::path blocker(dayFile().string() + ".rotating");
  fs::create_directories(blocker);
  writeFile(blocker / "keep", "k");

  // Each of the five lines finds the file over the limit, and each rotation fails at the parking
  // step. The line is then appended, so the old content stays first and ".1" to ".5" keep their
  // text.
  auto logger = makeLogger({100, 5});
  for (int i = 0; i < 5; ++i) logger->log(LogLevel::kInfo, "C", "f", std::to_string(i));

  for (int i = 1; i <= 5; ++i) EXPECT_EQ("b" + std::to_string(i), readFile(backup(i)));
  std::string expected = old;
  for (int i = 0; i < 5; ++i) expected += "2024-03-05 14:07:09 [info] [C] f | " + std::to_string(i) + "\n";
  EXPECT_EQ(expected, readFile(dayFile()));
}

// A rotation cut short after the day's file was parked leaves its lines under the parking
// name; the next rotation files them as the newest backup before it parks the day's file.
TEST_F(LoggerTest, RotationRecoversTheFileAnInterruptedRotationParked) {
  fs::create_directories(directory_);
  for (int i = 1; i <= 3; ++i) writeFile(backup(i), "b" + std::to_string(i));
  const fs::path parked(dayFile().string() + ".rotating");
  writeFile(parked, kBom + "parked lines\n");
  const std::string old = kBom + std::string(200, 'x');
  writeFile(dayFile(), old);

  // Three backups, the parked file and the day file fill exactly five slots, so nothing is
  // dropped. The parked file ends at ".2", and b1 to b3 end at ".3" to ".5".
  makeLogger({100, 5})->log(LogLevel::kInfo, "C", "f", "");

  EXPECT_FALSE(fs::exists(parked));
  EXPECT_EQ(old, readFile(backup(1)));
  EXPECT_EQ(kBom + "parked lines\n", readFile(backup(2)));
  for (int i = 3; i <= 5; ++i) EXPECT_EQ("b" + std::to_string(i - 2), readFile(backup(i)));
  EXPECT_EQ(kBom + "2024-03-05 14:07:09 [info] [C] f\n", readFile(dayFile()));
}

// Rotation removes files only: a folder that happens to carry a backup's name keeps its
// contents, wherever it stands in the chain, and the day's file still becomes ".1".
TEST_F(LoggerTest, RotationNeverDeletesAFolderNamedLikeABackup) {
  const std::string old = kBom + std::string(200, 'x');
  // The folder stands first, in the middle and last in the chain. At 5 it occupies the slot whose
  // file a full shift would drop.
  for (int folderAt : {1, 3, 5}) {
    SCOPED_TRACE(folderAt);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    for (int i = 1; i <= 5; ++i) {
      if (i == folderAt) {
        fs::create_directories(backup(i));
        writeFile(backup(i) / "keep", "k");
      } else {
        writeFile(backup(i), "b" + std::to_string(i));
      }
    }
    writeFile(dayFile(), old);

    makeLogger({100, 5})->log(LogLevel::kInfo, "C", "f", "");

    // Exactly one folder must remain after the shift, wherever it ends up, with its "keep" file
    // intact.
    int folders = 0;
    for (int i = 1; i <= 5; ++i) {
      if (!fs::is_directory(backup(i))) continue;
      ++folders;
      EXPECT_EQ("k", readFile(backup(i) / "keep"));
    }
    EXPECT_EQ(1, folders);
    // Even when the folder occupied ".1", the day file's old content is expected at ".1".
    EXPECT_EQ(old, readFile(backup(1)));
    EXPECT_EQ(kBom + "2024-03-05 14:07:09 [info] [C] f\n", readFile(dayFile()));
  }
}

// The path is worked out from now_ on each call, so one logger switches files at local midnight
// without being recreated.
TEST_F(LoggerTest, LinesEitherSideOfMidnightGoToTheirOwnDays) {
  auto logger = makeLogger();
  now_ = at(1709683199);  // 2024-03-05 23:59:59
  logger->log(LogLevel::kInfo, "C", "before", "");
  EXPECT_EQ(directory_ / "1C_2024-03-05.log", logger->activeLogPath());
  now_ = at(1709683200);  // 2024-03-06 00:00:00
  logger->log(LogLevel::kInfo, "C", "after", "");
  EXPECT_EQ(directory_ / "1C_2024-03-06.log", logger->activeLogPath());

  EXPECT_EQ(kBom + "2024-03-05 23:59:59 [info] [C] before\n",
            readFile(directory_ / "1C_2024-03-05.log"));
  EXPECT_EQ(kBom + "2024-03-06 00:00:00 [info] [C] after\n",
            readFile(directory_ / "1C_2024-03-06.log"));
}

// Four threads each write 200 lines of 100 copies of their own letter. Every line read back must
// hold one letter only, and there must be 800 lines, so each line reaches the file as one unit.
TEST_F(LoggerTest, ConcurrentLinesNeverInterleave) {
  auto logger = makeLogger();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      const std::string message(100, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) logger->log(LogLevel::kInfo, "C", "f", message);
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The mark is skipped before splitting, otherwise it would prefix the first line.
  std::istringstream content(readFile(dayFile()).substr(kBom.size()));
  std::string line;
  int count = 0;
  while (std::getline(content, line)) {
    ++count;
    // The message begins three characters after " | ".
    const std::string message = line.substr(line.find(" | ") + 3);
    EXPECT_EQ(std::string(100, message[0]), message);
  }
  EXPECT_EQ(kThreads * kLines, count);
}

class LogDirectoryTest : public LoggerTest {
 protected:
  // A null value unsets the variable, which is not the same as setting it to an empty string.
  void setEnvironment(const char* name, const std::string* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value->c_str(), 1);
    }
  }
};

// An existing XDG_DOCUMENTS_DIR wins, with its quotes stripped and $HOME expanded. Otherwise
// "Документы" is chosen before "Documents". An empty or missing folder from the variable is
// skipped. When nothing exists, the Documents path is returned anyway.
TEST_F(LogDirectoryTest, ChoosesTheFirstExistingDocumentsFolder) {
  const std::string home = root_.string();
  const struct {
    const char* name;
    std::vector<const char*> folders;  // created under HOME
    const char* xdg;                   // nullptr = unset
    fs::path expected;
  } cases[] = {
      {"quoted xdg with $HOME", {"Docs", "Documents"}, "\"$HOME/Docs\"",
       root_ / "Docs" / "Velantix" / "1C"},
      {"xdg folder missing", {"Documents"}, "$HOME/Nowhere", root_ / "Documents" / "Velantix" / "1C"},
      {"russian name wins", {"Документы", "Documents"}, nullptr,
       root_ / "Документы" / "Velantix" / "1C"},
      {"empty xdg ignored", {"Documents"}, "", root_ / "Documents" / "Velantix" / "1C"},
      {"nothing exists", {}, nullptr, root_ / "Documents" / "Velantix" / "1C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three candidate folders are cleared each time so that one case's folders cannot decide
    // the next.
    for (const char* entry : {"Docs", "Documents", "Документы"}) fs::remove_all(root_ / entry);
    for (const char* folder : c.folders) fs::create_directories(root_ / folder);
    const std::string xdg = c.xdg != nullptr ? c.xdg : "";
    setEnvironment("HOME", &home);
    setEnvironment("XDG_DOCUMENTS_DIR", c.xdg != nullptr ? &xdg : nullptr);
    EXPECT_EQ(c.expected, zr24_logging::resolveDefaultLogDirectory());
  }
}

// An unset HOME and an empty HOME both fall back to /tmp/Velantix/1C.
TEST_F(LogDirectoryTest, WithoutHomeUsesTmp) {
  const std::string empty;
  for (const std::string* home : {static_cast<const std::string*>(nullptr), &empty}) {
    setEnvironment("HOME", home);
    EXPECT_EQ(fs::path("/tmp/Velantix/1C"), zr24_logging::resolveDefaultLogDirectory());
  }
}

}  // namespace
