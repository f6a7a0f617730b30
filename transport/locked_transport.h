// What every concrete transport keeps the same way: its own recursive lock, the deadline of
// the running driver operation and the I/O time-out override, with the four setters that
// store them under that lock. TcpTransport and ComTransport derive from it.
#pragma once

#include <mutex>

#include "transport/operation_deadline.h"
#include "transport/transport.h"

namespace zr24_transport {

class LockedTransport : public ITransport {
 public:
  // Stores the whole record; no I/O waits on it.
  void setOperationDeadline(zr24_driver::OperationDeadline deadline) override;
  // Marks the stored deadline inactive.
  void clearOperationDeadline() override;
  // @warning 0 means no time-out at all: a receive from a silent peer then waits for ever.
  void setIoTimeoutOverrideMs(int timeoutMs) override;
  // Back to no override (-1).
  void clearIoTimeoutOverride() override;

 protected:
  LockedTransport() = default;

  // All guarded by mutex_.
  zr24_driver::OperationDeadline operationDeadline_;
  int ioTimeoutOverrideMs_ = -1;  // -1 = none; 0 = no limit
  mutable std::recursive_mutex mutex_;
};

}  // namespace zr24_transport
