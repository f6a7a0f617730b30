#include "addin/guard_log.h"

#include <string>

namespace zr24_addin {

void logSafely(zr24_logging::LogLevel level, std::string_view component,
               std::string_view function, std::string_view message,
               std::string_view tail) noexcept {
  try {
    if (tail.empty()) {
      zr24_logging::Logger::instance().log(level, component, function, message);
      return;
    }
    std::string line(message);
    line += tail;
    zr24_logging::Logger::instance().log(level, component, function, line);
  } catch (...) {
    // The line is lost; the caller goes on as if it had been written.
  }
}

}  // namespace zr24_addin
