// TcpTransport over POSIX sockets. The texts and the reconnect rules come from
// tcp_socket_io, which the Windows body shares.
#include "transport/tcp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "base/error_text.h"
#include "transport/tcp_socket_io.h"

namespace zr24_transport {
namespace {

constexpr int kMaxTcpPort = 65535;
// Prefixes of the descriptor-flag failures of the drain, which only this body has.
constexpr std::string_view kGetFlagsFailedPrefix = "fcntl(F_GETFL) failed";
constexpr std::string_view kSetFlagsFailedPrefix = "fcntl(F_SETFL) failed";

using zr24_base::setError;
using zr24_base::systemErrorText;

int toDescriptor(std::int64_t handle) { return static_cast<int>(handle); }

// Both directions get the same limit; 0 or less is written as zero, which means no limit.
void applySocketTimeout(int descriptor, int timeoutMs) {
  timeval limit{};
  if (timeoutMs > 0) {
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
  }
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// Every frame goes out when it is written. Without this, a packet-mode frame written while
// the one before is not yet acknowledged waits for the register's next reply to carry the
// acknowledgement, which costs a round trip per frame.
void sendFramesAtOnce(int descriptor) {
  int on = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

TcpConnectFailure classifyConnectErrno(int code) {
  switch (code) {
    case EADDRNOTAVAIL:
      return TcpConnectFailure::kAddressNotAvailable;
    case ENETUNREACH:
      return TcpConnectFailure::kNetworkUnreachable;
    case ETIMEDOUT:
    // A blocking connect that the socket's send time-out cut short ends with EINPROGRESS:
    // the handshake ran out of the connect time, which the user is told as a time-out.
    case EINPROGRESS:
      return TcpConnectFailure::kTimedOut;
    case ECONNREFUSED:
      return TcpConnectFailure::kRefused;
    case EHOSTUNREACH:
      return TcpConnectFailure::kHostUnreachable;
    default:
      return TcpConnectFailure::kOther;
  }
}

std::string connectErrorMessage(int code) {
  const TcpConnectFailure failure = classifyConnectErrno(code);
  if (failure == TcpConnectFailure::kOther) return systemErrorText(kTcpConnectFailedPrefix, code);
  return std::string(tcpConnectFailureText(failure));
}

}  // namespace

TcpTransport::~TcpTransport() { closeSocket(); }

void TcpTransport::applyIoTimeout() {
  const int timeoutMs = resolveSocketIoTimeoutMs();
  if (appliedIoTimeoutMs_ == timeoutMs) return;
  applySocketTimeout(toDescriptor(socketHandle_), timeoutMs);
  appliedIoTimeoutMs_ = timeoutMs;
}

void TcpTransport::closeSocket() {
  if (socketHandle_ >= 0) ::close(toDescriptor(socketHandle_));
  socketHandle_ = -1;
  appliedIoTimeoutMs_.reset();
  connected_ = false;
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

  const int descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor < 0) {
    setError(error, systemErrorText(kCreateSocketFailedPrefix, errno));
    return false;
  }
  // On Linux the send time-out also bounds a blocking connect.
  applySocketTimeout(descriptor, resolveConnectSocketTimeoutMs(timeoutMs));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    ::close(descriptor);
    setError(error, kInvalidIpv4AddressText);
    return false;
  }
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int code = errno;
    ::close(descriptor);
    setError(error, connectErrorMessage(code));
    return false;
  }
  connected_ = true;
  socketHandle_ = descriptor;
  applyIoTimeout();
  sendFramesAtOnce(descriptor);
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
  if (connected_ && socketHandle_ >= 0) return true;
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

bool TcpTransport::sendAll(std::string_view bytes, std::string* error) {
  // The socket is read on every run: after a reconnect it is the new connection's.
  const int descriptor = toDescriptor(socketHandle_);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a register that has gone must give EPIPE, not end the host process.
    const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent == 0) {
      setError(error, formatSocketIoResultError(kTcpSendFailedPrefix));
      return false;
    }
    if (sent < 0) {
      setError(error, systemErrorText(kTcpSendFailedPrefix, errno));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool TcpTransport::sendBytes(std::string_view bytes, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!ensureConnected(error)) return false;
  if (socketHandle_ < 0) {
    setError(error, kTcpSocketNotInitializedText);
    return false;
  }
  applyIoTimeout();
  return attemptIoWithReconnect(
      [this, bytes](std::string* stepError) { return sendAll(bytes, stepError); },
      [this](std::string* stepError) { return reconnectSocket(stepError); }, error);
}

bool TcpTransport::receiveByte(std::uint8_t* byte, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!ensureConnected(error)) return false;
  if (socketHandle_ < 0) {
    setError(error, kTcpSocketNotInitializedText);
    return false;
  }
  const int descriptor = toDescriptor(socketHandle_);
  applyIoTimeout();
  std::string failure;
  if (byte == nullptr) {
    failure = kNullByteBufferText;
  } else {
    unsigned char received = 0;
    const ssize_t count = ::recv(descriptor, &received, 1, 0);
    if (count > 0) {
      *byte = received;
      return true;
    }
    // An expired receive time-out reports EAGAIN, which counts as a broken link.
    failure = count == 0 ? formatSocketIoResultError(kTcpRecvFailedPrefix)
                         : systemErrorText(kTcpRecvFailedPrefix, errno);
  }
  setError(error, finalizeRecoverableReceiveError(failure, [this](std::string* stepError) {
             return reconnectSocket(stepError);
           }));
  return false;
}

bool TcpTransport::drainReceiveBuffer(int /*timeMs*/, std::string* error) {
  if (!connected_ || socketHandle_ < 0) return true;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int descriptor = toDescriptor(socketHandle_);
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0) {
    setError(error, systemErrorText(kGetFlagsFailedPrefix, errno));
    return false;
  }
  if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
    setError(error, systemErrorText(kSetFlagsFailedPrefix, errno));
    return false;
  }
  char buffer[256];
  ssize_t count = 0;
  do {
    count = ::recv(descriptor, buffer, sizeof(buffer), 0);
  } while (count > 0);
  const int code = errno;
  ::fcntl(descriptor, F_SETFL, flags);
  // A closed peer or nothing more waiting (EAGAIN, also EWOULDBLOCK) both mean drained.
  if (count == 0 || code == EAGAIN || code == EWOULDBLOCK) return true;
  setError(error, systemErrorText(kTcpDrainRecvFailedPrefix, code));
  return false;
}

int TcpTransport::availableReceiveBytes() const {
  if (!connected_ || socketHandle_ < 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int waiting = 0;
  if (::ioctl(toDescriptor(socketHandle_), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return waiting;
}

bool TcpTransport::reconnect(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return reconnectSocket(error);
}

bool TcpTransport::isConnected() const { return connected_; }

}  // namespace zr24_transport
