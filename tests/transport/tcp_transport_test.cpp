#include "transport/tcp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/loopback_tcp_peer.h"
#include "transport/open_descriptors.h"
#include "transport/tcp_socket_io.h"
#include "transport/tcp_transport_contract.h"

namespace zr24_transport {
namespace {

using contract::kLoopback;
using contract::kRefusedText;
using contract::kRetrySignal;
using contract::receiveBytes;
using zr24_test::LoopbackTcpPeer;
using zr24_test::PeerAction;

// The cases every platform's body keeps, on this one.
INSTANTIATE_TYPED_TEST_SUITE_P(TcpTransport, TcpTransportContract, LoopbackTcpPeer);

// The POSIX body's own cases.
TEST(TcpTransport, SendToAVanishedPeerReconnectsWithoutSigpipe) {
  struct sigaction before {};
  ASSERT_EQ(0, ::sigaction(SIGPIPE, nullptr, &before));
  ASSERT_EQ(SIG_DFL, before.sa_handler) << "the test needs the default SIGPIPE action";

  LoopbackTcpPeer peer({PeerAction::kCloseOnAccept}, PeerAction::kEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  ASSERT_TRUE(peer.waitFinished(1, 5000));
  // The first send into the closed connection is taken by the kernel and answered with a
  // reset; a later one fails with EPIPE, which reconnects and sends again.
  for (int i = 0; i < 100 && peer.acceptedCount() < 2; ++i) {
    ASSERT_TRUE(transport.sendBytes("P", &error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(2, peer.acceptedCount());
  EXPECT_EQ("P", receiveBytes(transport, 1, &error)) << error;

  struct sigaction after {};
  ASSERT_EQ(0, ::sigaction(SIGPIPE, nullptr, &after));
  EXPECT_EQ(SIG_DFL, after.sa_handler);
}

TEST(TcpTransport, SendReportsEpipeWhenTheRegisterCannotBeReached) {
  auto peer = std::make_unique<LoopbackTcpPeer>(std::vector<PeerAction>{PeerAction::kCloseOnAccept});
  std::string error;
  ASSERT_TRUE(peer->start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer->port(), 1000, &error)) << error;
  ASSERT_TRUE(peer->waitFinished(1, 5000));
  peer.reset();
  bool sent = true;
  for (int i = 0; i < 100 && sent; ++i) {
    sent = transport.sendBytes("P", &error);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(sent);
  // The send broke with EPIPE, was judged recoverable, and the reconnect was refused.
  EXPECT_EQ(kRefusedText, error);
}

TEST(TcpTransport, ConnectGivesUpOnARegisterThatNeverAnswers) {
  // A listener whose queue is full drops new handshakes, as a hung register does.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, ::listen(listener, 0));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
  std::vector<std::unique_ptr<TcpTransport>> queued;
  std::string error;
  bool connected = true;
  for (int i = 0; i < 8 && connected; ++i) {
    queued.push_back(std::make_unique<TcpTransport>());
    connected = queued.back()->connect(kLoopback, ntohs(address.sin_port), 200, &error);
  }
  EXPECT_FALSE(connected);
  // The connect ran out of its 200 ms, which is a time-out, not some other socket failure.
  EXPECT_EQ("Превышено время ожидания TCP-подключения к ККТ", error);
  ::close(listener);
}

TEST(TcpTransport, LeavesNoDescriptorBehind) {
  LoopbackTcpPeer peer({PeerAction::kEcho, PeerAction::kResetOnRequest}, PeerAction::kEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  const int before = zr24_test::countOpenDescriptors();
  {
    TcpTransport transport;
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
    // connect on a connected transport replaces the connection.
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
    ASSERT_TRUE(transport.sendBytes("R", &error)) << error;
    std::uint8_t byte = 0;
    EXPECT_FALSE(transport.receiveByte(&byte, &error));
    EXPECT_EQ(kRetrySignal, error);
    ASSERT_TRUE(transport.reconnect(&error)) << error;
    EXPECT_TRUE(transport.disconnect(&error));
    EXPECT_FALSE(transport.connect(kLoopback, LoopbackTcpPeer::unusedPort(), 100, &error));
    EXPECT_FALSE(transport.connect("not-an-address", peer.port(), 100, &error));
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  }  // destroyed while connected
  ASSERT_TRUE(peer.waitFinished(5, 5000));
  EXPECT_EQ(before, zr24_test::countOpenDescriptors());
}

}  // namespace
}  // namespace zr24_transport
