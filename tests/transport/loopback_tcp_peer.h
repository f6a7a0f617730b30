// A register stand-in on 127.0.0.1 (port 0) for the TCP transport tests. It serves one
// client at a time, as a register does, and plays one scripted behaviour per accepted
// connection. Runs on a thread of its own; the observers may be called from the test thread.
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/tcp_peer_action.h"

namespace zr24_test {

class LoopbackTcpPeer {
 public:
  // `script` gives the action of the first connections in turn; later ones get `then`.
  explicit LoopbackTcpPeer(std::vector<PeerAction> script = {},
                           PeerAction then = PeerAction::kEcho);
  ~LoopbackTcpPeer();
  LoopbackTcpPeer(const LoopbackTcpPeer&) = delete;
  LoopbackTcpPeer& operator=(const LoopbackTcpPeer&) = delete;

  // Listens on `port` (0: a free port chosen by the system) and starts serving.
  bool start(std::string* error, int port = 0);
  int port() const { return port_; }

  static constexpr const char* kGreeting = "HELLO-FROM-REGISTER";
  static constexpr int kReplyDelayMs = 400;
  static constexpr int kLateGreetingMs = 700;
  // The system's error number for a connect to a port on which nothing listens.
  static constexpr int kConnectionRefusedCode = ECONNREFUSED;

  int acceptedCount() const { return accepted_.load(); }
  // Waits until `count` connections were accepted and finished (closed by either side).
  bool waitFinished(int count, int timeoutMs);
  // Waits until the greeting of the current connection has been sent.
  bool waitGreetingSent(int timeoutMs);
  // Every byte received so far, over all connections.
  std::string received() const;

  // A loopback port on which nothing listens (taken and released again).
  static int unusedPort();

 private:
  void run();
  void serve(int connection, PeerAction action);
  bool waitReadable(int descriptor);

  std::vector<PeerAction> script_;
  PeerAction then_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;         // guarded by mutex_
  bool greetingSent_ = false;  // guarded by mutex_
  std::string received_;     // guarded by mutex_
};

}  // namespace zr24_test
