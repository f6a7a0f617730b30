// Local time through the C library's thread-safe conversion.
#include "base/local_time.h"

namespace zr24_base {

bool localCalendarTime(std::time_t seconds, std::tm* out) {
  return out != nullptr && localtime_r(&seconds, out) != nullptr;
}

}  // namespace zr24_base
