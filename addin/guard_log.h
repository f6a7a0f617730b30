// Log calls made by the guards around the exports and the component's operations. A guard
// must not let anything escape into the host, its own logging included: the logger is built
// on first use and that build may throw, and a line is assembled in memory first.
#pragma once

#include <string_view>

#include "logging/logger.h"

namespace zr24_addin {

// Writes message + tail as one line through the process logger; swallows every exception.
void logSafely(zr24_logging::LogLevel level, std::string_view component,
               std::string_view function, std::string_view message,
               std::string_view tail = {}) noexcept;

}  // namespace zr24_addin
