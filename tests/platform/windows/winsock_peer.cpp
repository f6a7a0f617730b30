#include "platform/windows/winsock_peer.h"

#include <ws2tcpip.h>

#include <chrono>

namespace zr24_test {
namespace {

// True when the socket became readable within `timeoutMs`.
bool waitReadable(SOCKET socket, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit{};
  // Splits the milliseconds into seconds and microseconds: 50 gives 0 s and 50000 us, and 1500
  // gives 1 s and 500000 us.
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  // Winsock ignores select's first argument; a timeout (0) and SOCKET_ERROR both count as not
  // readable.
  return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

void resetAndClose(SOCKET socket) {
  // Linger on with a zero timeout makes closesocket abort the connection with a reset rather than
  // an orderly close, so the client sees a reset instead of end of stream.
  linger abortive{};
  abortive.l_onoff = 1;
  abortive.l_linger = 0;
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof(abortive));
  ::closesocket(socket);
}

// Binds 127.0.0.1:*port (0: any free port) and stores the port it got.
SOCKET makeLoopbackListener(int* port) {
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  address.sin_port = ::htons(static_cast<u_short>(*port));
  int length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return INVALID_SOCKET;
  }
  *port = ::ntohs(address.sin_port);
  return listener;
}

}  // namespace

void startWinsockForTests() {
  // The function-local static runs WSAStartup once per process, however many peers or threads call
  // this; its result is kept and never re-evaluated.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

WinsockPeer::WinsockPeer(std::vector<PeerAction> script, PeerAction then)
    : script_(std::move(script)), then_(then) {}

WinsockPeer::~WinsockPeer() {
  // stopping_ is set before the join so that run and any serve in progress leave their loops at
  // the next 50 ms poll; the listener is closed only after the thread has ended.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  stopListening();
}

bool WinsockPeer::start(std::string* error, int port) {
  startWinsockForTests();
  port_ = port;
  listener_ = makeLoopbackListener(&port_);
  if (listener_ == INVALID_SOCKET || ::listen(listener_, 4) != 0) {
    *error = "peer: cannot listen: " + std::to_string(::WSAGetLastError());
    return false;
  }
  listening_ = true;
  // The thread captures this, so it must end before the peer is destroyed, which the destructor
  // ensures by joining it.
  thread_ = std::thread([this] { run(); });
  return true;
}

void WinsockPeer::stopListening() {
  std::lock_guard<std::mutex> lock(mutex_);
  // run copies listener_ under the same lock, so from here on it sees INVALID_SOCKET and only
  // sleeps.
  listening_ = false;
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  listener_ = INVALID_SOCKET;
}

void WinsockPeer::run() {
  while (!stopping_) {
    SOCKET listener = INVALID_SOCKET;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener = listener_;
    }
    // With no listener the loop sleeps 20 ms; a listener idle for 50 ms just loops back to check
    // stopping_.
    if (listener == INVALID_SOCKET || !waitReadable(listener, 50)) {
      if (listener == INVALID_SOCKET) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const SOCKET connection = ::accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    // The acceptance index picks the action: with a script of two actions, connections 0 and 1 use
    // them and every later one uses then_.
    const int index = accepted_++;
    const PeerAction action =
        static_cast<std::size_t>(index) < script_.size() ? script_[index] : then_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The slot is added before serving so received_[index] exists when serve appends;
      // connections are served one after another, so slots follow acceptance order.
      received_.emplace_back();
    }
    serve(connection, action, static_cast<std::size_t>(index));
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    // Cleared so that waitGreetingSent waits for the next connection's own greeting.
    greetingSent_ = false;
    changed_.notify_all();
  }
}

void WinsockPeer::serve(SOCKET connection, PeerAction action, std::size_t index) {
  if (action == PeerAction::kResetOnAccept) {
    resetAndClose(connection);
    return;
  }
  if (action == PeerAction::kCloseOnAccept) {
    ::closesocket(connection);
    return;
  }
  if (action == PeerAction::kLateGreeting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateGreetingMs));
  }
  if (action == PeerAction::kGreetThenEcho || action == PeerAction::kLateGreeting) {
    ::send(connection, kGreeting, static_cast<int>(std::char_traits<char>::length(kGreeting)), 0);
    std::lock_guard<std::mutex> lock(mutex_);
    greetingSent_ = true;
    changed_.notify_all();
  }
  char buffer[512];
  while (!stopping_) {
    if (!waitReadable(connection, 50)) continue;
    const int count = ::recv(connection, buffer, sizeof(buffer), 0);
    // recv gives 0 when the client closes and a negative value on error; either ends serving.
    if (count <= 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_[index].append(buffer, static_cast<std::size_t>(count));
    }
    // Both request actions first record the chunk; close-on-request then leaves the loop for an
    // orderly close, reset-on-request aborts.
    if (action == PeerAction::kCloseOnRequest) break;
    if (action == PeerAction::kResetOnRequest) {
      resetAndClose(connection);
      return;
    }
    if (action == PeerAction::kDelayedEcho) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kReplyDelayMs));
    }
    // Every action except kSilent echoes the chunk back, kDelayedEcho after kReplyDelayMs.
    if (action != PeerAction::kSilent) ::send(connection, buffer, count, 0);
  }
  ::closesocket(connection);
}

bool WinsockPeer::waitFinished(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting, so a count already reached returns true at once;
  // false means timeoutMs ran out first.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return finished_ >= count; });
}

bool WinsockPeer::waitGreetingSent(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return greetingSent_; });
}

std::string WinsockPeer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  // Concatenates the slots in acceptance order.
  for (const std::string& bytes : received_) all += bytes;
  return all;
}

std::vector<std::string> WinsockPeer::receivedPerConnection() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int WinsockPeer::unusedPort() {
  startWinsockForTests();
  int port = 0;
  // Binds port 0 only to learn a free port and closes it again; returns 0 if no socket could be
  // made.
  const SOCKET socket = makeLoopbackListener(&port);
  if (socket != INVALID_SOCKET) ::closesocket(socket);
  return port;
}

}  // namespace zr24_test
