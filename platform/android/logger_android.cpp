// Logger::log of the Android build: each line that passes the driver log level goes to
// logcat first (tag "ZR24"), then to the daily file as in every build. The logger's own
// failures, which the other builds drop silently, are reported to logcat.
#include <android/log.h>

#include <mutex>
#include <string>
#include <system_error>

#include "logging/logger.h"
#include "logging/logger_lock.h"

namespace zr24_logging {
namespace {

constexpr char kLogcatTag[] = "ZR24";

// error 6, warning 5, info 4, debug 3, trace 2; a level outside 0..4 is written as info.
int logcatPriority(LogLevel level) {
  const auto value = static_cast<unsigned>(level);
  return value <= static_cast<unsigned>(LogLevel::kTrace)
             ? ANDROID_LOG_ERROR - static_cast<int>(value)
             : ANDROID_LOG_INFO;
}

}  // namespace

void Logger::log(LogLevel level, std::string_view component, std::string_view function,
                 std::string_view message) {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  if (!shouldLog(level, driverLogLevel_)) return;
  try {
    const Clock::time_point time = now();
    const std::string line = formatLine(time, level, component, function, message);
    // Logcat first and under the lock: it gets every line, in the file's order, even when
    // the file cannot be written.
    __android_log_write(logcatPriority(level), kLogcatTag, line.c_str());

    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) {
      const std::string failure = "create_directories failed: " + ec.message();
      __android_log_write(ANDROID_LOG_ERROR, kLogcatTag, failure.c_str());
    }
    appendToDayFile(buildActiveLogPath(directory_, time), line);
  } catch (...) {
    __android_log_write(ANDROID_LOG_ERROR, kLogcatTag, "Logger::log exception");
  }
}

}  // namespace zr24_logging
