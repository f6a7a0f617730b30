// The system calls of TcpTransport over POSIX sockets. The steps around them are in
// tcp_transport.cpp, the texts and the reconnect rules in tcp_socket_io; the Windows body
// shares both.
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

// Prefixes of the descriptor-flag failures of the drain, which only this body has.
constexpr std::string_view kGetFlagsFailedPrefix = "fcntl(F_GETFL) failed";
constexpr std::string_view kSetFlagsFailedPrefix = "fcntl(F_SETFL) failed";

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

void TcpTransport::applySocketIoTimeout(int timeoutMs) {
  applySocketTimeout(toDescriptor(socketHandle_), timeoutMs);
}

void TcpTransport::closeSocket() {
  if (socketHandle_ >= 0) ::close(toDescriptor(socketHandle_));
  socketHandle_ = kNoSocket;
  appliedIoTimeoutMs_.reset();
  connected_ = false;
}

bool TcpTransport::openSocket(int connectTimeoutMs, std::string* error) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor < 0) {
    const int code = errno;
    return failWith(error, systemErrorText(kCreateSocketFailedPrefix, code), FailureKind::kLinkLost,
                    code);
  }
  // On Linux the send time-out also bounds a blocking connect.
  applySocketTimeout(descriptor, connectTimeoutMs);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    ::close(descriptor);
    return failWith(error, kInvalidIpv4AddressText, FailureKind::kRefusedBeforeSending);
  }
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int code = errno;
    ::close(descriptor);
    return failWith(error, connectErrorMessage(code), FailureKind::kLinkLost, code);
  }
  socketHandle_ = descriptor;
  sendFramesAtOnce(descriptor);
  return true;
}

bool TcpTransport::sendAll(std::string_view bytes, std::string* error) {
  // The socket is read on every run: after a reconnect it is the new connection's.
  const int descriptor = toDescriptor(socketHandle_);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a register that has gone must give EPIPE, not end the host process.
    const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent == 0) {
      return failWith(error, formatSocketIoResultError(kTcpSendFailedPrefix),
                      FailureKind::kLinkLost);
    }
    if (sent < 0) {
      const int code = errno;
      return failWith(error, systemErrorText(kTcpSendFailedPrefix, code), FailureKind::kLinkLost,
                      code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool TcpTransport::receiveOne(std::uint8_t* byte, std::string* failure) {
  unsigned char received = 0;
  const ssize_t count = ::recv(toDescriptor(socketHandle_), &received, 1, 0);
  if (count > 0) {
    *byte = received;
    return true;
  }
  // The peer closed the connection.
  if (count == 0) {
    return failWith(failure, formatSocketIoResultError(kTcpRecvFailedPrefix),
                    FailureKind::kLinkLost);
  }
  // An expired receive time-out reports EAGAIN, which counts as a broken link too.
  const int code = errno;
  return failWith(failure, systemErrorText(kTcpRecvFailedPrefix, code),
                  code == EAGAIN || code == EWOULDBLOCK ? FailureKind::kTimedOut
                                                        : FailureKind::kLinkLost,
                  code);
}

bool TcpTransport::drainReceiveBuffer(int /*timeMs*/, std::string* error) {
  if (!connected_ || !hasSocket()) return true;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int descriptor = toDescriptor(socketHandle_);
  const int flags = ::fcntl(descriptor, F_GETFL, 0);
  if (flags < 0) {
    const int code = errno;
    return failWith(error, systemErrorText(kGetFlagsFailedPrefix, code), FailureKind::kLinkLost,
                    code);
  }
  if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int code = errno;
    return failWith(error, systemErrorText(kSetFlagsFailedPrefix, code), FailureKind::kLinkLost,
                    code);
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
  return failWith(error, systemErrorText(kTcpDrainRecvFailedPrefix, code), FailureKind::kLinkLost,
                  code);
}

int TcpTransport::availableReceiveBytes() const {
  if (!connected_ || !hasSocket()) return 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int waiting = 0;
  if (::ioctl(toDescriptor(socketHandle_), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return waiting;
}

}  // namespace zr24_transport
