// The system calls of TcpTransport over Winsock 2. The steps around them are in
// transport/tcp_transport.cpp, the texts and the reconnect rules in tcp_socket_io; the POSIX
// body shares both. Failures carry the Winsock code alone, without the system's description.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>

#include "transport/tcp_socket_io.h"
#include "transport/tcp_transport.h"
#include "base/error_text.h"
#include "platform/windows/winsock_start_windows.h"

namespace zr24_transport {
namespace {

constexpr std::string_view kWsaStartupFailedText = "WSAStartup failed";
constexpr std::string_view kDrainNonBlockingFailedPrefix =
    "Не удалось включить non-blocking для drain";

SOCKET toSocket(std::int64_t handle) { return static_cast<SOCKET>(handle); }

// prefix + ": " + the Winsock code; a code of 0 stands for the thread's last Winsock error.
std::string socketErrorMessage(std::string_view prefix, int code) {
  if (code == 0) code = ::WSAGetLastError();
  std::string text(prefix);
  text += ": ";
  text += std::to_string(code);
  return text;
}


// Winsock takes both time-outs as a 32-bit count of milliseconds; 0 means none.
void applySocketTimeouts(SOCKET socket, int timeoutMs) {
  if (socket == INVALID_SOCKET) return;
  const DWORD limit = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof(limit));
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof(limit));
}

// Every frame goes out when it is written. Without this, a packet-mode frame written while
// the one before is not yet acknowledged waits for the register's next reply to carry the
// acknowledgement, which costs a round trip per frame.
void sendFramesAtOnce(SOCKET socket) {
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

bool setNonBlocking(SOCKET socket, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// Winsock is started once per process and never stopped: the add-in cannot know when the
// host's last user of Winsock is done. A failed start is tried again by the next connect.
// The outcome is kept under a lock of its own rather than by std::call_once: with this
// toolchain call_once runs on pthread_once, which a failed (throwing) start would leave
// locked, so that every later connect on any thread waited for good.
int callWsaStartup() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data);
}

std::atomic<WinsockStartup> g_winsockStartup{&callWsaStartup};

bool startWinsockOnce() {
  static std::mutex mutex;
  static bool started = false;  // guarded by mutex
  std::lock_guard<std::mutex> lock(mutex);
  if (!started) started = g_winsockStartup.load()() == 0;
  return started;
}

TcpConnectFailure classifyConnectError(int code) {
  switch (code) {
    case WSAEADDRNOTAVAIL:
      return TcpConnectFailure::kAddressNotAvailable;
    case WSAENETUNREACH:
      return TcpConnectFailure::kNetworkUnreachable;
    case WSAETIMEDOUT:
      return TcpConnectFailure::kTimedOut;
    case WSAECONNREFUSED:
      return TcpConnectFailure::kRefused;
    case WSAEHOSTUNREACH:
      return TcpConnectFailure::kHostUnreachable;
    default:
      return TcpConnectFailure::kOther;
  }
}

std::string connectErrorMessage(int code) {
  const TcpConnectFailure failure = classifyConnectError(code);
  if (failure == TcpConnectFailure::kOther) return socketErrorMessage(kTcpConnectFailedPrefix, code);
  return std::string(tcpConnectFailureText(failure));
}

// Socket time-outs do not bound a Winsock connect, which would wait the system's ~20 s for
// an unreachable register. So the connect runs non-blocking and is waited for here; expiry
// gives WSAETIMEDOUT. Returns 0 on success, else the Winsock code of the failure.
int connectWithin(SOCKET socket, const sockaddr_in& address, int timeoutMs) {
  if (!setNonBlocking(socket, true)) return ::WSAGetLastError();
  int code = 0;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(socket, &writable);
      FD_SET(socket, &failed);
      timeval limit{};
      limit.tv_sec = timeoutMs / 1000;
      limit.tv_usec = (timeoutMs % 1000) * 1000;
      const int ready = ::select(0, nullptr, &writable, &failed, &limit);
      if (ready == 0) {
        code = WSAETIMEDOUT;
      } else if (ready == SOCKET_ERROR) {
        code = ::WSAGetLastError();
      } else {
        int socketError = 0;
        int length = sizeof(socketError);
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError),
                         &length) != 0) {
          code = ::WSAGetLastError();
        } else {
          code = socketError;
        }
      }
    }
  }
  if (code == 0 && !setNonBlocking(socket, false)) code = ::WSAGetLastError();
  return code;
}

}  // namespace

WinsockStartup replaceWinsockStartupForTests(WinsockStartup startup) {
  return g_winsockStartup.exchange(startup);
}

void TcpTransport::applySocketIoTimeout(int timeoutMs) {
  applySocketTimeouts(toSocket(socketHandle_), timeoutMs);
}

void TcpTransport::closeSocket() {
  if (toSocket(socketHandle_) != INVALID_SOCKET) ::closesocket(toSocket(socketHandle_));
  socketHandle_ = static_cast<std::int64_t>(INVALID_SOCKET);
  appliedIoTimeoutMs_.reset();
  connected_ = false;
}

bool TcpTransport::openSocket(int connectTimeoutMs, std::string* error) {
  if (!startWinsockOnce()) return failWith(error, kWsaStartupFailedText, FailureKind::kLinkLost);
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    const int code = ::WSAGetLastError();
    return failWith(error, socketErrorMessage(kCreateSocketFailedPrefix, code),
                    FailureKind::kLinkLost, code);
  }
  applySocketTimeouts(socket, connectTimeoutMs);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<u_short>(port_));
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    ::closesocket(socket);
    return failWith(error, kInvalidIpv4AddressText, FailureKind::kRefusedBeforeSending);
  }
  const int code = connectWithin(socket, address, connectTimeoutMs);
  if (code != 0) {
    ::closesocket(socket);
    return failWith(error, connectErrorMessage(code), FailureKind::kLinkLost, code);
  }
  socketHandle_ = static_cast<std::int64_t>(socket);
  sendFramesAtOnce(socket);
  return true;
}

bool TcpTransport::sendAll(std::string_view bytes, std::string* error) {
  // The socket is read on every run: after a reconnect it is the new connection's.
  const SOCKET socket = toSocket(socketHandle_);
  while (!bytes.empty()) {
    const int chunk = bytes.size() > static_cast<std::size_t>(INT_MAX)
                          ? INT_MAX
                          : static_cast<int>(bytes.size());
    const int sent = ::send(socket, bytes.data(), chunk, 0);
    if (sent == 0) {
      return failWith(error, formatSocketIoResultError(kTcpSendFailedPrefix),
                      FailureKind::kLinkLost);
    }
    if (sent < 0) {
      const int code = ::WSAGetLastError();
      return failWith(error, socketErrorMessage(kTcpSendFailedPrefix, code),
                      FailureKind::kLinkLost, code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool TcpTransport::receiveOne(std::uint8_t* byte, std::string* failure) {
  char received = 0;
  const int count = ::recv(toSocket(socketHandle_), &received, 1, 0);
  if (count > 0) {
    *byte = static_cast<std::uint8_t>(received);
    return true;
  }
  // The peer closed the connection.
  if (count == 0) {
    return failWith(failure, formatSocketIoResultError(kTcpRecvFailedPrefix),
                    FailureKind::kLinkLost);
  }
  // An expired receive time-out reports WSAETIMEDOUT, which counts as a broken link too.
  const int code = ::WSAGetLastError();
  return failWith(failure, socketErrorMessage(kTcpRecvFailedPrefix, code),
                  code == WSAETIMEDOUT ? FailureKind::kTimedOut : FailureKind::kLinkLost, code);
}

bool TcpTransport::drainReceiveBuffer(int /*timeMs*/, std::string* error) {
  if (!connected_ || !hasSocket()) return true;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const SOCKET socket = toSocket(socketHandle_);
  if (!setNonBlocking(socket, true)) {
    const int code = ::WSAGetLastError();
    return failWith(error, socketErrorMessage(kDrainNonBlockingFailedPrefix, code),
                    FailureKind::kLinkLost, code);
  }
  char buffer[256];
  int count = 0;
  do {
    count = ::recv(socket, buffer, sizeof(buffer), 0);
  } while (count > 0);
  const int code = count < 0 ? ::WSAGetLastError() : 0;
  setNonBlocking(socket, false);
  // A closed peer or nothing more waiting both mean drained.
  if (count == 0 || code == WSAEWOULDBLOCK || code == WSAETIMEDOUT) return true;
  return failWith(error, socketErrorMessage(kTcpDrainRecvFailedPrefix, code),
                  FailureKind::kLinkLost, code);
}

int TcpTransport::availableReceiveBytes() const {
  if (!connected_ || !hasSocket()) return 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  u_long waiting = 0;
  if (::ioctlsocket(toSocket(socketHandle_), FIONREAD, &waiting) != 0) return 0;
  return waiting > static_cast<u_long>(INT_MAX) ? INT_MAX : static_cast<int>(waiting);
}

}  // namespace zr24_transport
