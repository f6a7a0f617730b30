// Local calendar time for the protocol's time-point fields; defined once per platform
// (zr24_local_time_posix.cpp on Linux and Android). Thread-safe.
#pragma once

#include <ctime>

namespace zr24_protocol {

// Converts seconds since the epoch to local broken-down time; false when the system cannot.
bool toLocalCalendarTime(std::time_t seconds, std::tm* out);

}  // namespace zr24_protocol
