// Local calendar time, for the logger's file names and lines and for the protocol's
// time-point fields. Defined once per platform: local_time_posix.cpp here. Thread-safe.
#pragma once

#include <ctime>

namespace zr24_base {

// Converts seconds since the epoch to local broken-down time; false when the system cannot
// or out is null.
bool localCalendarTime(std::time_t seconds, std::tm* out);

}  // namespace zr24_base
