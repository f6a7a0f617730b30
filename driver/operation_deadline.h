// The deadline of the running driver operation, handed by the driver core to the device's
// transport. Transports keep it whole; none of their I/O waits on it.
#pragma once

#include <cstdint>

namespace zr24_driver {

struct OperationDeadline {
  std::int64_t deadline = 0;  // steady-clock ticks (std::chrono::steady_clock::duration counts)
  bool active = false;
};

}  // namespace zr24_driver
