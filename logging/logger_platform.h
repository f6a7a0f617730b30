// What the logger needs of the operating system, defined once per platform:
// logging/logger_posix.cpp here, the Windows and Android variants in platform/.
#pragma once

#include <ctime>

namespace zr24_logging {

// The local calendar time of a moment, as the C library's thread-safe conversion gives it.
std::tm localTimeOf(std::time_t seconds);

}  // namespace zr24_logging
