// The driver's process-wide file logger: one line per call into a daily UTF-8 file
// ("1C_YYYY-MM-DD.log") in the per-user log directory, rotated by size. Thread-safe: every
// line is written under one process-wide mutex. Nothing of the logger reaches its callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zr24_logging {

enum class LogLevel : int {
  kError = 0,
  kWarning = 1,
  kInfo = 2,
  kDebug = 3,
  kTrace = 4,
};

struct RotationConfig {
  std::uint64_t maxFileBytes = 10485760;  // 10 MiB
  std::uint64_t maxBackupFiles = 5;
};

class Logger {
 public:
  using Clock = std::chrono::system_clock;
  using NowProvider = std::function<Clock::time_point()>;

  // The process-wide logger, built on first use in resolveDefaultLogDirectory().
  static Logger& instance();

  Logger(std::filesystem::path directory, RotationConfig rotation);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes one line when the driver log level lets the level through; never throws.
  void log(LogLevel level, std::string_view component, std::string_view function,
           std::string_view message);

  // 0..6 are stored as given; any other value stores 5.
  void setDriverLogLevel(int level);
  bool isLogLevelEnabled(LogLevel level) const;

  static bool shouldLog(LogLevel level, int driverLevel);
  static std::string toLevelTag(LogLevel level);
  static std::string formatTimestampLocal(Clock::time_point time);

  // Moves the day's file to ".1" (and older copies up) once it reaches maxFileBytes.
  // Returns false when the day's file could not be moved away.
  bool rotateIfNeeded(const std::filesystem::path& file);

  std::filesystem::path logDirectory() const;
  std::filesystem::path activeLogPath() const;
  // Installs a clock for tests; an empty callback restores the system clock. The callback
  // runs under the logger's lock and must not log.
  void setNowProviderForTests(NowProvider provider);

 private:
  Clock::time_point now() const;
  // The text of one line, without its line end: time stamp, level tag, component, function
  // and, when there is one, " | " and the message.
  static std::string formatLine(Clock::time_point time, LogLevel level,
                                std::string_view component, std::string_view function,
                                std::string_view message);
  // Appends the line and a line feed to the day's file: rotates it when full, starts a new
  // or foreign file with the byte-order mark, and never empties a file whose first bytes
  // cannot be read. Caller holds g_loggerMutex; file errors drop the line, allocation
  // failures throw.
  void appendToDayFile(const std::filesystem::path& file, std::string_view line);

  std::filesystem::path directory_;
  RotationConfig rotation_;
  NowProvider nowProvider_;
  int driverLogLevel_ = 6;  // guarded by g_loggerMutex
};

std::string formatDateLocal(Logger::Clock::time_point time);
std::filesystem::path buildActiveLogPath(const std::filesystem::path& directory,
                                         Logger::Clock::time_point time);
// The per-user log directory of the platform; defined once per platform.
std::filesystem::path resolveDefaultLogDirectory();

}  // namespace zr24_logging
