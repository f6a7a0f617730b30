/*
 * Fills a calendar time in local time; false for null output.
 */
#include <ctime>

#include "protocol/zr24_local_time.h"

namespace zr24_protocol {

bool toLocalCalendarTime(std::time_t seconds, std::tm* out) {
  return out != nullptr && localtime_s(out, &seconds) == 0;
}

}  // namespace zr24_protocol
