// Makes the byte transport of a register by its connection kind. DriverCore holds one shared
// factory; tests put their own in its place. Thread-safe (no state).
#pragma once

#include <memory>
#include <string_view>

#include "transport/transport.h"

namespace zr24_driver {

class ITransportFactory {
 public:
  virtual ~ITransportFactory() = default;
  // A new, disconnected transport for the kind, or an empty pointer for an unknown kind.
  virtual std::unique_ptr<zr24_transport::ITransport> create(std::string_view kind) const = 0;
};

// "tcp" gives a TcpTransport, "com" a ComTransport (57600 baud, 8 data bits, no parity, one
// stop bit, no time-outs); the kind is compared exactly, so "COM" or "Tcp" gives none.
class DefaultTransportFactory final : public ITransportFactory {
 public:
  std::unique_ptr<zr24_transport::ITransport> create(std::string_view kind) const override;
};

}  // namespace zr24_driver
