#include "transport/loopback_tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace zr24_test {
namespace {

// Listens on 127.0.0.1:*port (0: any free port) and stores the port it got.
int makeListener(int backlog, int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(*port));
  // An in-out argument for getsockname: it holds the buffer size going in and the address size
  // coming back.
  socklen_t length = sizeof(address);
  // getsockname reads back the bound address, so a requested port of 0 comes back as the port the
  // system picked.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

void sendAll(int connection, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
    // An error or a zero-byte send stops the loop quietly and the rest is dropped; MSG_NOSIGNAL
    // makes a closed peer yield an error instead of SIGPIPE.
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// The close that follows sends a reset instead of the orderly end.
void resetOnClose(int connection) {
  // Linger on with a zero time-out, so close discards unsent data and the peer sees a reset.
  const linger abort{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
}

}  // namespace

LoopbackTcpPeer::LoopbackTcpPeer(std::vector<PeerAction> script, PeerAction then)
    : script_(std::move(script)), then_(then) {}

LoopbackTcpPeer::~LoopbackTcpPeer() {
  if (thread_.joinable()) {
    const char stop = 's';
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  // Closed only after the join, so the thread never uses a closed descriptor; entries still at -1,
  // as after a failed or missing start, are skipped.
  for (int descriptor : {listener_, stopPipe_[0], stopPipe_[1]}) {
    if (descriptor >= 0) ::close(descriptor);
  }
}

bool LoopbackTcpPeer::start(std::string* error, int port) {
  // If this fails nothing was started, thread_ stays unjoinable and the destructor only closes
  // what exists.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  port_ = port;
  // With a backlog of 8, clients queue in the kernel while serve handles one connection.
  listener_ = makeListener(8, &port_);
  if (listener_ < 0) {
    *error = std::string("listener: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

int LoopbackTcpPeer::unusedPort() {
  int port = 0;
  const int listener = makeListener(1, &port);
  // The port is released at once; it stays 0 when no listener could be made.
  if (listener >= 0) ::close(listener);
  return port;
}

bool LoopbackTcpPeer::waitReadable(int descriptor) {
  pollfd waiters[2] = {{descriptor, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  // An infinite time-out, restarted after a signal; any other poll error counts as a stop.
  while (::poll(waiters, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // The stop pipe wins even when the descriptor is readable too.
  return (waiters[1].revents & POLLIN) == 0;
}

void LoopbackTcpPeer::run() {
  for (std::size_t index = 0;; ++index) {
    if (!waitReadable(listener_)) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Counted before serving, so acceptedCount rises while a connection is active and finished_
    // only once it is closed.
    accepted_.fetch_add(1);
    serve(connection, index < script_.size() ? script_[index] : then_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
      // Cleared so that waitGreetingSent waits for the next connection's own greeting.
      greetingSent_ = false;
    }
    changed_.notify_all();
  }
}

void LoopbackTcpPeer::serve(int connection, PeerAction action) {
  if (action == PeerAction::kCloseOnAccept || action == PeerAction::kResetOnAccept) {
    if (action == PeerAction::kResetOnAccept) resetOnClose(connection);
    ::close(connection);
    return;
  }
  if (action == PeerAction::kLateGreeting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateGreetingMs));
  }
  if (action == PeerAction::kGreetThenEcho || action == PeerAction::kLateGreeting) {
    sendAll(connection, kGreeting, std::strlen(kGreeting));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      greetingSent_ = true;
    }
    changed_.notify_all();
  }
  char buffer[4096];
  // Ends on stop, on the client's orderly close (recv returns 0) or on a receive error; the
  // connection is closed in every case.
  while (waitReadable(connection)) {
    const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
    if (count <= 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(count));
    }
    // The bytes of the first read are recorded before the close, so received() still shows the
    // request.
    if (action == PeerAction::kCloseOnRequest) break;
    if (action == PeerAction::kResetOnRequest) {
      resetOnClose(connection);
      break;
    }
    if (action == PeerAction::kDelayedEcho) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kReplyDelayMs));
    }
    // kSilent keeps reading but answers nothing; every other remaining action sends back each
    // chunk as it was read.
    if (action != PeerAction::kSilent) sendAll(connection, buffer, static_cast<std::size_t>(count));
  }
  ::close(connection);
}

bool LoopbackTcpPeer::waitFinished(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock, so a notification sent before the wait is not lost;
  // false means the time-out passed first.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return finished_ >= count; });
}

bool LoopbackTcpPeer::waitGreetingSent(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return greetingSent_; });
}

std::string LoopbackTcpPeer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy made under the lock, since serve may append at the same time.
  return received_;
}

}  // namespace zr24_test
