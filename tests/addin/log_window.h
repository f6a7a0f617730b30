// What the add-in wrote while a test ran: the lines added to the boot log and to the daily
// log since the window opened. The daily log lies in a temporary folder of the test process,
// which HOME and XDG_DOCUMENTS_DIR point at before anything logs.
#pragma once

#include <filesystem>
#include <string>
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
  std::vector<std::string> bootLines() const;
  std::vector<DailyLine> dailyLines() const;
  // The daily lines of one component and function.
  std::vector<DailyLine> dailyLines(const std::string& component, const std::string& function) const;
  // The messages of one component and function.
  std::vector<std::string> messages(const std::string& component, const std::string& function) const;
  static std::filesystem::path bootLogPath();
  static std::filesystem::path dailyLogPath();

 private:
  std::uintmax_t bootStart_ = 0;
  std::uintmax_t dailyStart_ = 0;
};

}  // namespace zr24_test
