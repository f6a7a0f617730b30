// The transport's start of Winsock after a failed first start, in a program of its own: the
// start is made once per process, so no connect may come before this test's.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/windows/winsock_peer.h"
#include "platform/windows/winsock_start_windows.h"
#include "transport/tcp_transport.h"

namespace zr24_transport {
namespace {

int g_startups = 0;
WinsockStartup g_realStartup = nullptr;

// Fails the first start as a broken Winsock would; later ones start it for real.
int failFirstStartup() {
  ++g_startups;
  return g_startups == 1 ? WSASYSNOTREADY : g_realStartup();
}

TEST(WinsockStartWindows, AFailedStartIsTriedAgainByLaterConnects) {
  zr24_test::WinsockPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  g_realStartup = replaceWinsockStartupForTests(&failFirstStartup);

  TcpTransport first;
  EXPECT_FALSE(first.connect("127.0.0.1", peer.port(), 1000, &error));
  EXPECT_EQ("WSAStartup failed", error);

  // Two more connects, one after the other on another thread. A start that stayed locked
  // after the failure would hold the first of them for good: the test gives up on them
  // after a time, and leaves the thread behind.
  struct Outcome {
    bool second = false;
    bool third = false;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  const int port = peer.port();
  std::thread([outcome, port, done = std::move(done)]() mutable {
    {
      TcpTransport second;
      outcome->second = second.connect("127.0.0.1", port, 1000, &outcome->error);
    }
    TcpTransport third;
    outcome->third = third.connect("127.0.0.1", port, 1000, &outcome->error);
    done.set_value();
  }).detach();
  ASSERT_EQ(std::future_status::ready, finished.wait_for(std::chrono::seconds(20)))
      << "a connect after the failed start of Winsock never returned";
  EXPECT_TRUE(outcome->second) << outcome->error;
  EXPECT_TRUE(outcome->third) << outcome->error;
  // Started once more after the failure, and kept started from then on.
  EXPECT_EQ(2, g_startups);
  replaceWinsockStartupForTests(g_realStartup);
}

}  // namespace
}  // namespace zr24_transport
