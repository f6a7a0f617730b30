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
    return failWith(error, kInvalidTcpParametersText, FailureKind::kRefusedBeforeSending);
  }
  // A socket left open here would stay open for good; the register may serve only one client.
  closeSocket();
  host_.assign(host.data(), host.size());
  port_ = port;
  ioTimeoutMs_ = timeoutMs;
  if (!openSocket(resolveConnectSocketTimeoutMs(timeoutMs), error)) return false;
  connected_ = true;
  applyIoTimeout();
  // Whatever the register sent before the first request belongs to no command of ours. A
  // failed drain is no failure of the connect, and leaves no record behind.
  const Failure before = lastFailure();
  std::string ignored;
  if (!drainReceiveBuffer(0, &ignored)) recordFailure(before);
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
  return failWith(error, kDeviceNotConnectedText, FailureKind::kRefusedBeforeSending);
}

bool TcpTransport::reconnectSocket(std::string* error) {
  if (host_.empty() || port_ <= 0) {
    return failWith(error, kReconnectWithoutParametersText, FailureKind::kRefusedBeforeSending);
  }
  // connect overwrites host_, so it gets a copy.
  const std::string host = host_;
  closeSocket();
  return connect(host, port_, ioTimeoutMs_, error);
}

bool TcpTransport::prepareIo(std::string* error) {
  if (!ensureConnected(error)) return false;
  if (!hasSocket()) {
    return failWith(error, kTcpSocketNotInitializedText, FailureKind::kRefusedBeforeSending);
  }
  applyIoTimeout();
  return true;
}

bool TcpTransport::sendBytes(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!prepareIo(error)) return false;
  // Each failing step records itself, so the record is the one of the text the caller gets;
  // a send that went through on a new connection leaves the record as it found it.
  const Failure before = lastFailure();
  if (attemptIoWithReconnect(
          [this, bytes](std::string* stepError) { return sendAll(bytes, stepError); },
          [this](std::string* stepError) { return reconnectSocket(stepError); }, error)) {
    recordFailure(before);
    return true;
  }
  return false;
}

bool TcpTransport::receiveByte(std::uint8_t* byte, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!prepareIo(error)) return false;
  std::string failure;
  if (byte == nullptr) {
    failWith(&failure, kNullByteBufferText, FailureKind::kRefusedBeforeSending);
  } else if (receiveOne(byte, &failure)) {
    return true;
  }
  const Failure received = lastFailure();
  const std::string text = finalizeRecoverableReceiveError(
      failure, [this](std::string* stepError) { return reconnectSocket(stepError); });
  if (isTransportRetryCommandError(text)) {
    // The link is back, but the reply under way on the old one is lost with it.
    return failWith(error, text, FailureKind::kLinkLost, received.systemError);
  }
  // A failed reconnect has recorded its own failure, unless the text is still the receive's.
  if (text == failure) recordFailure(received);
  setError(error, text);
  return false;
}

bool TcpTransport::reconnect(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return reconnectSocket(error);
}

bool TcpTransport::isConnected() const { return connected_; }

}  // namespace zr24_transport
