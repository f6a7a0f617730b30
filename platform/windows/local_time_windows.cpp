// Local time through the Microsoft C runtime's thread-safe conversion.
#include "base/local_time.h"

namespace zr24_base {

bool localCalendarTime(std::time_t seconds, std::tm* out) {
  return out != nullptr && localtime_s(out, &seconds) == 0;
}

}  // namespace zr24_base
