// The deadline of the running driver operation, handed by the driver core to the device's
// transport. Declared here, with its first user; the driver layer includes it from here.
// Transports keep it whole; none of their I/O waits on it. A plain value.
#pragma once

#include <chrono>

namespace zr24_driver {

struct OperationDeadline {
  // A steady-clock time point: a signed 64-bit count of that clock's ticks.
  std::chrono::steady_clock::time_point deadline{};
  bool active = false;
};

}  // namespace zr24_driver
