// The parts of TcpTransport that every platform's socket body shares: the checks of the
// connect parameters, keeping them for a reconnect, the reconnect itself, and the steps of a
// send and a receive around the system calls. The socket calls are in
// transport/tcp_transport_posix.cpp and platform/windows/tcp_transport_windows.cpp.
#include "transport/tcp_transport.h"

#include "base/error_text.h"
#include "transport/tcp_socket_io.h"

namespace zr24_transport {
namespace {

using zr24_base::setError;

constexpr int kDefaultTimeoutMs = 3000;
constexpr int kMaxTcpPort = 65535;

}  // namespace

TcpTransport::~TcpTransport() { closeSocket(); }

int TcpTransport::resolveConnectSocketTimeoutMs(int timeoutMs) {
  return timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

int TcpTransport::resolveSocketIoTimeoutMs() const {
  if (ioTimeoutOverrideMs_ >= 0) return ioTimeoutOverrideMs_;
  return ioTimeoutMs_ > 0 ? ioTimeoutMs_ : kDefaultTimeoutMs;
}

bool TcpTransport::hasSocket() const { return socketHandle_ != kNoSocket; }

void TcpTransport::applyIoTimeout() {
  const int timeoutMs = resolveSocketIoTimeoutMs();
  if (appliedIoTimeoutMs_ == timeoutMs) return;
  applySocketIoTimeout(timeoutMs);
  appliedIoTimeoutMs_ = timeoutMs;
}

bool TcpTransport::connect(std::string_view host, int port, int timeoutMs, std::string* error) {
  // A port above 65535 would be cut to 16 bits and reach another service.
  if (host.empty() || port <= 0 || port > kMaxTcpPort || timeoutMs < 0) {
    setError(error, kInvalidTcpParametersText);
    return false;
  }
  // A socket left open here would stay open for good; the register may serve only one client.
  closeSocket();
  host_.assign(host.data(), host.size());
  port_ = port;
  ioTimeoutMs_ = timeoutMs;
  if (!openSocket(resolveConnectSocketTimeoutMs(timeoutMs), error)) return false;
  connected_ = true;
  applyIoTimeout();
  // Whatever the register sent before the first request belongs to no command of ours.
  std::string ignored;
  drainReceiveBuffer(0, &ignored);
  return true;
}

bool TcpTransport::disconnect(std::string* /*error*/) {
  closeSocket();
  host_.clear();
  port_ = 0;
  ioTimeoutMs_ = 0;
  operationDeadline_.active = false;
  return true;
}

bool TcpTransport::ensureConnected(std::string* error) {
  if (connected_ && hasSocket()) return true;
  if (!host_.empty() && port_ > 0) return reconnectSocket(error);
  setError(error, kDeviceNotConnectedText);
  return false;
}

bool TcpTransport::reconnectSocket(std::string* error) {
  if (host_.empty() || port_ <= 0) {
    setError(error, kReconnectWithoutParametersText);
    return false;
  }
  // connect overwrites host_, so it gets a copy.
  const std::string host = host_;
  closeSocket();
  return connect(host, port_, ioTimeoutMs_, error);
}

bool TcpTransport::prepareIo(std::string* error) {
  if (!ensureConnected(error)) return false;
  if (!hasSocket()) {
    setError(error, kTcpSocketNotInitializedText);
    return false;
  }
  applyIoTimeout();
  return true;
}

bool TcpTransport::sendBytes(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!prepareIo(error)) return false;
  return attemptIoWithReconnect(
      [this, bytes](std::string* stepError) { return sendAll(bytes, stepError); },
      [this](std::string* stepError) { return reconnectSocket(stepError); }, error);
}

bool TcpTransport::receiveByte(std::uint8_t* byte, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!prepareIo(error)) return false;
  std::string failure;
  if (byte == nullptr) {
    failure = kNullByteBufferText;
  } else if (receiveOne(byte, &failure)) {
    return true;
  }
  setError(error, finalizeRecoverableReceiveError(failure, [this](std::string* stepError) {
             return reconnectSocket(stepError);
           }));
  return false;
}

bool TcpTransport::reconnect(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return reconnectSocket(error);
}

bool TcpTransport::isConnected() const { return connected_; }

}  // namespace zr24_transport
