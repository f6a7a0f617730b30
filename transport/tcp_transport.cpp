// The parts of TcpTransport that every platform's socket body shares.
#include "transport/tcp_transport.h"

namespace zr24_transport {
namespace {

constexpr int kDefaultTimeoutMs = 3000;

}  // namespace

int TcpTransport::resolveConnectSocketTimeoutMs(int timeoutMs) {
  return timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

int TcpTransport::resolveSocketIoTimeoutMs() const {
  if (ioTimeoutOverrideMs_ >= 0) return ioTimeoutOverrideMs_;
  return ioTimeoutMs_ > 0 ? ioTimeoutMs_ : kDefaultTimeoutMs;
}

}  // namespace zr24_transport
