#include "driver/transport_factory.h"

#include "transport/com_transport.h"
#include "transport/tcp_transport.h"

namespace zr24_driver {

std::unique_ptr<zr24_transport::ITransport> DefaultTransportFactory::create(
    std::string_view kind) const {
  if (kind == "tcp") return std::make_unique<zr24_transport::TcpTransport>();
  // A fresh serial transport already holds 57600 baud, 8N1 and no time-outs; connectSerial
  // replaces them with the request's.
  if (kind == "com") return std::make_unique<zr24_transport::ComTransport>();
  return nullptr;
}

}  // namespace zr24_driver
