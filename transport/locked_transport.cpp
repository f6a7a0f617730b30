/*
 * Keeps the operation deadline and the I/O time-out override under the recursive lock, so a thread
 * already holding that lock may call these setters again.
 */
#include "transport/locked_transport.h"

namespace zr24_transport {

void LockedTransport::setOperationDeadline(zr24_driver::OperationDeadline deadline) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  operationDeadline_ = deadline;
}

void LockedTransport::clearOperationDeadline() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Only the flag changes; the old time point stays until the next set.
  operationDeadline_.active = false;
}

void LockedTransport::setIoTimeoutOverrideMs(int timeoutMs) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ioTimeoutOverrideMs_ = timeoutMs;
}

void LockedTransport::clearIoTimeoutOverride() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ioTimeoutOverrideMs_ = -1;
}

}  // namespace zr24_transport
