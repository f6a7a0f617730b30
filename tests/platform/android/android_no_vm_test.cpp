// The Android layer loaded without Java (as when 1C binds the library before or without
// the host application's Java side): no environment, the temporary log directory, HTTP
// refused at once; and the Android logger's logcat mirror and day-file rules, which need
// no Java.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/logcat_recorder/logcat_recorder.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "logging/logger.h"
#include "net/http_client.h"
#include "platform/android/jni_binding.h"

namespace {

namespace fs = std::filesystem;
using zr24_logging::Logger;
using zr24_logging::LogLevel;
using zr24_test::LogcatRecord;

// Logcat priority of an error record; the table below gives the error level the same priority, 6.
constexpr int kError = 6;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Keeps only the records under one tag, in recorded order, so a test can compare the exact
// sequence of texts.
std::vector<std::string> textsOf(const std::vector<LogcatRecord>& records, const std::string& tag) {
  std::vector<std::string> texts;
  for (const LogcatRecord& record : records) {
    if (record.tag == tag) texts.push_back(record.text);
  }
  return texts;
}

// The recorder is cleared first, so only this call's records count: exactly one text under the
// trace tag.
TEST(AndroidWithoutVm, NoEnvironmentAndOnlyTheFirstTraceLine) {
  zr24_test::clearRecordedLogcat();
  EXPECT_EQ(nullptr, zr24_android::getJniEnv());
  EXPECT_EQ(std::vector<std::string>{"getJniEnv()"},
            textsOf(zr24_test::recordedLogcat(), "ZefaDroid"));
}

TEST(AndroidWithoutVm, LogDirectoryIsTheTemporaryOneWithOneNotice) {
  zr24_test::TempFolder temp("zr24-android-tmp");
  // TMPDIR is set before the recorder is cleared, so only the lookups' own notices are recorded.
  ASSERT_EQ(0, setenv("TMPDIR", temp.path().c_str(), 1));
  zr24_test::clearRecordedLogcat();
  const fs::path expected = temp.path() / "Velantix" / "1C";
  EXPECT_EQ(expected, zr24_logging::resolveDefaultLogDirectory());
  // The directory is resolved twice, yet the notice list must hold one line, so a second lookup
  // adds no notice.
  EXPECT_EQ(expected, zr24_logging::resolveDefaultLogDirectory());
  const std::vector<std::string> notices = textsOf(zr24_test::recordedLogcat(), "ZR24");
  EXPECT_EQ(std::vector<std::string>{"Каталог логов (temp): " + expected.string()}, notices);
}

TEST(AndroidWithoutVm, HttpRequestsFailAtOnce) {
  auto client = zr24_net::createDefaultHttpClient();
  ASSERT_NE(nullptr, client);
  zr24_net::HttpRequest request;
  request.url = "https://127.0.0.1:1/zefa/upload/v1";
  request.body = {1, 2, 3};
  // Both methods are checked with the same request; the PUT carries the three-byte body. Each must
  // fail with status 0 and the same error text.
  for (const zr24_net::HttpResponse& response : {client->get(request), client->put(request)}) {
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(0, response.statusCode);
    EXPECT_EQ("JNIEnv недоступен для HTTP", response.error);
  }
}

class AndroidLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With TZ set to UTC, 1709647629 renders as 2024-03-05 14:07:09: 1709596800 is midnight that
    // day, and the remaining 50829 s are 14 h 7 min 9 s.
    setenv("TZ", "UTC", 1);
    tzset();
    logger_.setNowProviderForTests([] { return Logger::Clock::from_time_t(1709647629); });
    zr24_test::clearRecordedLogcat();
  }
  // The day file is named after that fixed date.
  fs::path dayFile() const { return folder_.path() / "logs" / "1C_2024-03-05.log"; }

  zr24_test::TempFolder folder_{"zr24-android-log"};
  // Declared after folder_ so the folder exists before the logger is built from its path.
  Logger logger_{folder_.path() / "logs", zr24_logging::RotationConfig{}};
};

TEST_F(AndroidLoggerTest, EachLevelReachesLogcatWithItsPriorityAndTheFile) {
  struct Case {
    int driverLevel;
    int level;
    int priority;  // 0: neither logcat nor the file
    const char* tag;
  };
  // Driver level 6 passes every level, and level 7 is written as info. Driver level 5 still passes
  // debug, while 4 drops it and 0 drops even an error. The priorities run from 6 for error down to
  // 2 for trace.
  const Case cases[] = {
      {6, 0, 6, "error"}, {6, 1, 5, "warning"}, {6, 2, 4, "info"},
      {6, 3, 3, "debug"}, {6, 4, 2, "trace"},   {6, 7, 4, "info"},
      {5, 3, 3, "debug"}, {4, 3, 0, ""},        {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // A name unique to each case lets the search find this case's line in a file that keeps the
    // lines of earlier cases.
    const std::string function =
        "level" + std::to_string(c.level) + "at" + std::to_string(c.driverLevel);
    SCOPED_TRACE(function);
    zr24_test::clearRecordedLogcat();
    logger_.setDriverLogLevel(c.driverLevel);
    logger_.log(static_cast<LogLevel>(c.level), "DriverCore", function, "text");
    const std::vector<LogcatRecord> records = zr24_test::recordedLogcat();
    const std::string file = readFile(dayFile());
    if (c.priority == 0) {
      EXPECT_TRUE(records.empty());
      EXPECT_EQ(std::string::npos, file.find(function));
      continue;
    }
    // The logcat text is this file line without its newline.
    const std::string line =
        std::string("2024-03-05 14:07:09 [") + c.tag + "] [DriverCore] " + function + " | text";
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.priority, records[0].priority);
    EXPECT_EQ("ZR24", records[0].tag);
    EXPECT_EQ(line, records[0].text);
    EXPECT_NE(std::string::npos, file.find(line + "\n"));
  }
}

TEST_F(AndroidLoggerTest, ByteOrderMarkRulesOfAnExistingDayFile) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string line = "2024-03-05 14:07:09 [info] [C] f\n";
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::string after;
  };
  // A missing or empty file gets the byte order mark. Files of one or two bytes are appended to as
  // they are. A marked file keeps its content. A longer unmarked file is replaced by the mark and
  // the new line.
  const Case cases[] = {
      {"missing", false, "", bom + line},
      {"empty", true, "", bom + line},
      {"one byte", true, "a", "a" + line},
      {"two bytes", true, "ab", "ab" + line},
      {"marked", true, bom + "old\n", bom + "old\n" + line},
      {"foreign", true, "old text\n", bom + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The error_code overload makes a file that is already missing no failure.
    fs::remove(dayFile(), ec);
    if (c.exists) {
      fs::create_directories(dayFile().parent_path());
      std::ofstream(dayFile(), std::ios::binary) << c.before;
    }
    // With an empty message the line ends right after the function name, with no separator.
    logger_.log(LogLevel::kInfo, "C", "f", "");
    EXPECT_EQ(c.after, readFile(dayFile()));
  }
}

TEST(AndroidLogger, ADirectoryThatCannotBeMadeIsReportedAndTheLineStillReachesLogcat) {
  zr24_test::TempFolder folder("zr24-android-blocked");
  // A regular file stands where the logs directory's parent must be, so creating the directory
  // fails.
  std::ofstream(folder / "file") << "x";
  Logger logger(folder / "file" / "logs", zr24_logging::RotationConfig{});
  zr24_test::clearRecordedLogcat();
  logger.log(LogLevel::kWarning, "C", "f", "kept in logcat");
  const std::vector<LogcatRecord> records = zr24_test::recordedLogcat();
  // The warning comes first at priority 5. The error report follows under ZR24, and rfind at
  // position 0 checks that its text begins with the prefix.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(5, records[0].priority);
  EXPECT_NE(std::string::npos, records[0].text.find("[warning] [C] f | kept in logcat"));
  EXPECT_EQ(kError, records[1].priority);
  EXPECT_EQ("ZR24", records[1].tag);
  EXPECT_EQ(0u, records[1].text.rfind("create_directories failed: ", 0)) << records[1].text;
}

}  // namespace
