// The deliverable's boot log is one file in /tmp for the whole machine: another process
// writing it at the same time, as a second checkout's tests do, must not show in what a
// test reads of its own calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_test::AddinLibrary;
using zr24_test::ForeignBootLogWriter;
using zr24_test::LogWindow;

TEST(SharedBootLog, ACallReadsItsOwnLinesWhileAnotherProcessWrites) {
  ASSERT_TRUE(LogWindow::bootLogIsShared());
  const AddinLibrary& library = AddinLibrary::instance();
  ASSERT_EQ("", library.error);
  library.getClassNames();  // the daily log exists from here on
  struct Call {
    const char* name;
    void (*run)(const AddinLibrary&);
  };
  const Call calls[] = {
      {"GetClassNames", [](const AddinLibrary& l) { l.getClassNames(); }},
      {"GetClassObject", [](const AddinLibrary& l) { l.getClassObject(nullptr, nullptr); }},
      {"DestroyObject", [](const AddinLibrary& l) { l.destroyObject(nullptr); }},
      {"GetAttachType", [](const AddinLibrary& l) { l.getAttachType(); }},
  };
  ForeignBootLogWriter other;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    LogWindow window;
    other.waitLines(4);
    call.run(library);
    call.run(library);
    other.waitLines(4);
    const std::string name = call.name;
    const std::string own = "[activeLogPath] " + name + " -> " + LogWindow::dailyLogPath().string();
    const std::vector<std::string> expected = {"[enter] " + name, own, "[exit] " + name,
                                               "[enter] " + name, own, "[exit] " + name};
    EXPECT_EQ(expected, window.bootLines());
  }
}

// The reading of a shared boot log: a call is this process's by the daily log its
// "[activeLogPath]" line names; the other lines of the same export are alike.
TEST(SharedBootLog, OwnLinesAreThoseOfCallsNamingTheOwnDailyLog) {
  const std::string mine = "/home/a/1C_2026-01-01.log";
  const std::string theirs = "/home/b/1C_2026-01-01.log";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {"another call between two of mine",
       {"[enter] A", "[activeLogPath] A -> " + mine, "[exit] A", "[enter] A",
        "[activeLogPath] A -> " + theirs, "[exit] A", "[enter] B", "[activeLogPath] B -> " + mine,
        "[exit] B"},
       {"[enter] A", "[activeLogPath] A -> " + mine, "[exit] A", "[enter] B",
        "[activeLogPath] B -> " + mine, "[exit] B"}},
      {"another call inside mine",
       {"[enter] A", "[enter] B", "[activeLogPath] B -> " + theirs, "[activeLogPath] A -> " + mine,
        "[exit] B", "[exit] A"},
       {"[enter] A", "[activeLogPath] A -> " + mine, "[exit] A"}},
      {"a work that threw",
       {"[enter] A", "[activeLogPath] A -> " + mine, "[enter] A", "[std_exception] A -> x",
        "[activeLogPath] A -> " + theirs, "[exit_fallback] A", "[exit] A"},
       {"[enter] A", "[activeLogPath] A -> " + mine, "[std_exception] A -> x",
        "[exit_fallback] A"}},
      {"no call of mine",
       {"[enter] A", "[activeLogPath] A -> " + theirs, "[exit] A", "[activeLogPath_error] A"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.own, zr24_test::ownBootLines(c.lines, mine));
  }
}

}  // namespace
