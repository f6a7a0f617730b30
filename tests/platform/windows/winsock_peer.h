// A register stand-in on 127.0.0.1 (port 0) for the Windows TCP transport tests, in the
// test process on Winsock. It serves one client at a time, as a register does, and plays
// one scripted behaviour per accepted connection. Runs on a thread of its own; the
// observers may be called from the test thread.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/tcp_peer_action.h"

namespace zr24_test {

class WinsockPeer {
 public:
  // `script` gives the action of the first connections in turn; later ones get `then`.
  explicit WinsockPeer(std::vector<PeerAction> script = {}, PeerAction then = PeerAction::kEcho);
  ~WinsockPeer();
  WinsockPeer(const WinsockPeer&) = delete;
  WinsockPeer& operator=(const WinsockPeer&) = delete;

  // Listens on `port` (0: a free port chosen by the system) and starts serving.
  bool start(std::string* error, int port = 0);
  // Closes the listener: later connects are refused. Connections being served go on.
  void stopListening();
  int port() const { return port_; }

  static constexpr const char* kGreeting = "HELLO-FROM-REGISTER";
  static constexpr int kReplyDelayMs = 400;
  static constexpr int kLateGreetingMs = 700;
  // The system's error number for a connect to a port on which nothing listens.
  static constexpr int kConnectionRefusedCode = WSAECONNREFUSED;

  int acceptedCount() const { return accepted_.load(); }
  // Waits until `count` connections were accepted and finished (closed by either side).
  bool waitFinished(int count, int timeoutMs);
  // Waits until the greeting of the current connection has been sent.
  bool waitGreetingSent(int timeoutMs);
  // Every byte received so far, over all connections.
  std::string received() const;
  // The bytes received on each connection so far, in order of acceptance.
  std::vector<std::string> receivedPerConnection() const;

  // A loopback port on which nothing listens (taken and released again).
  static int unusedPort();

 private:
  void run();
  void serve(SOCKET connection, PeerAction action, std::size_t index);

  std::vector<PeerAction> script_;
  PeerAction then_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;                  // guarded by mutex_
  bool greetingSent_ = false;         // guarded by mutex_
  std::vector<std::string> received_;  // guarded by mutex_
  std::thread thread_;
};

// Starts Winsock for the test process (the transport starts it on its own as well).
void startWinsockForTests();

}  // namespace zr24_test
