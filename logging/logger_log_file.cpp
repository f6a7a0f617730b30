// Logger::log of the builds whose lines go to the daily file alone (Linux, Windows). The
// Android build mirrors each line to the system log and has its own definition.
#include <mutex>

#include "logging/logger.h"
#include "logging/logger_lock.h"

namespace zr24_logging {

void Logger::log(LogLevel level, std::string_view component, std::string_view function,
                 std::string_view message) {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  if (!shouldLog(level, driverLogLevel_)) return;
  try {
    const Clock::time_point time = now();
    appendToDayFile(buildActiveLogPath(directory_, time),
                    formatLine(time, level, component, function, message));
  } catch (...) {
    // A line that cannot be written is lost; the caller never sees the logger fail.
  }
}

}  // namespace zr24_logging
