// What the add-in wrote while a test ran: the lines added to the boot log and to the daily
// log since the window opened. The daily log lies in a temporary folder of the test process,
// which HOME and XDG_DOCUMENTS_DIR point at before anything logs.
//
// The boot log of the Linux deliverable is one file in /tmp for every process on the
// machine, another checkout's tests included. A program that loads the deliverable reads
// only its own lines from it; every other program uses the test copy of the library, whose
// boot log lies in the build tree (ZR24_TEST_BOOT_LOG_DIR, fixed when it is built).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zr24_test {

struct DailyLine {
  std::string level;
  std::string component;
  std::string function;
  std::string message;
};

// The folder the daily log of this process goes to; set up on first use.
const std::filesystem::path& testLogDirectory();

class LogWindow {
 public:
  LogWindow();
  // The boot lines this process wrote since the window opened: all of them from a boot log
  // of its own, and from a shared one the lines of its own calls (ownBootLines).
  std::vector<std::string> bootLines() const;
  std::vector<DailyLine> dailyLines() const;
  // The daily lines of one component and function.
  std::vector<DailyLine> dailyLines(const std::string& component, const std::string& function) const;
  // The messages of one component and function.
  std::vector<std::string> messages(const std::string& component, const std::string& function) const;
  // The boot log the add-in of this program writes.
  static std::filesystem::path bootLogPath();
  // Whether other processes write that boot log too (the Linux deliverable's, in /tmp).
  static bool bootLogIsShared();
  // The boot log of the deliverable, which every process of the machine that loads it writes.
  static std::filesystem::path sharedBootLogPath();
  static std::filesystem::path dailyLogPath();

 private:
  std::uintmax_t bootStart_ = 0;
  std::uintmax_t dailyStart_ = 0;
};

// The lines of this process's guarded calls among the lines of a shared boot log. A call is
// known as this process's by its "[activeLogPath] X -> P" line, P being `dailyLog`; with it
// go the nearest "[enter] X" before it and the closing lines of X after it ("[exit] X", or
// an exception line and "[exit_fallback] X") that no other call of X took. Lines of other
// processes' calls of the same export are alike, so which of them is taken does not matter.
std::vector<std::string> ownBootLines(const std::vector<std::string>& lines,
                                      const std::string& dailyLog);

// Another process that writes the shared boot log meanwhile, as a second checkout testing
// on the same machine does: the lines of its calls of the five exports, with its own daily
// log, one open-append-close per line as the add-in writes them, until destroyed.
class ForeignBootLogWriter {
 public:
  static constexpr const char* kForeignDailyLog =
      "/tmp/zr24-other-checkout/Velantix/1C/1C_2026-01-01.log";

  ForeignBootLogWriter();
  ~ForeignBootLogWriter();
  ForeignBootLogWriter(const ForeignBootLogWriter&) = delete;
  ForeignBootLogWriter& operator=(const ForeignBootLogWriter&) = delete;

  // Waits until it has written `count` more lines.
  void waitLines(int count) const;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

}  // namespace zr24_test
