// TcpTransport over Winsock against an in-process listener, under wine.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/winsock_peer.h"
#include "transport/tcp_socket_io.h"
#include "transport/tcp_transport.h"
#include "transport/tcp_transport_contract.h"

namespace zr24_transport {
namespace {

using contract::acceptedAfter;
using contract::kLoopback;
using contract::kRefusedText;
using contract::kRetrySignal;
using zr24_test::PeerAction;
using zr24_test::WinsockPeer;

// The cases every platform's body keeps, on this one.
INSTANTIATE_TYPED_TEST_SUITE_P(TcpTransportWindows, TcpTransportContract, WinsockPeer);

// The Winsock body's own cases.
TEST(TcpTransportWindows, ConnectIsBoundedByItsTimeOut) {
  // A listener whose queue is full lets new handshakes go unanswered, as a hung register
  // does; Winsock's socket time-outs alone would leave the connect waiting for ~20 s.
  zr24_test::startWinsockForTests();
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(INVALID_SOCKET, listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, ::listen(listener, 0));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
  std::vector<std::unique_ptr<TcpTransport>> queued;
  std::string error;
  bool connected = true;
  for (int i = 0; i < 8 && connected; ++i) {
    queued.push_back(std::make_unique<TcpTransport>());
    connected = queued.back()->connect(kLoopback, ::ntohs(address.sin_port), 300, &error);
  }
  EXPECT_FALSE(connected);
  EXPECT_EQ("Превышено время ожидания TCP-подключения к ККТ", error);
  ::closesocket(listener);
}

TEST(TcpTransportWindows, CarriesEveryByteValueAndDrainsWhatWaits) {
  WinsockPeer peer({PeerAction::kGreetThenEcho});
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 2000, &error)) << error;
  std::string frame;
  for (int value = 0; value < 256; ++value) frame += static_cast<char>(value);
  ASSERT_TRUE(transport.sendBytes(frame, &error)) << error;
  // The greeting may have come before or after the connect's own drain; the echo follows it.
  std::string received;
  std::uint8_t byte = 0;
  while (received.size() < frame.size() || received.substr(received.size() - frame.size()) != frame) {
    ASSERT_TRUE(transport.receiveByte(&byte, &error)) << error;
    received += static_cast<char>(byte);
    ASSERT_LE(received.size(), frame.size() + std::string(WinsockPeer::kGreeting).size());
  }
  EXPECT_EQ(frame, peer.receivedPerConnection().at(0));

  ASSERT_TRUE(transport.sendBytes("abc", &error)) << error;
  for (int i = 0; i < 200 && transport.availableReceiveBytes() < 3; ++i) ::Sleep(10);
  EXPECT_EQ(3, transport.availableReceiveBytes());
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error)) << error;
  EXPECT_EQ(0, transport.availableReceiveBytes());
  EXPECT_EQ(1, peer.acceptedCount());
}

TEST(TcpTransportWindows, ReceiveTimeOutReconnectsAndAsksForTheCommandAgain) {
  WinsockPeer peer({}, PeerAction::kSilent);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 300, &error)) << error;
  std::uint8_t byte = 0;
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kRetrySignal, error);
  EXPECT_TRUE(transport.isConnected());
  EXPECT_TRUE(peer.waitFinished(1, 5000));
  EXPECT_EQ(2, acceptedAfter(peer, 2));

  // The same time-out with no listener left: the reconnect's own text is reported.
  peer.stopListening();
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_FALSE(transport.isConnected());
}

TEST(TcpTransportWindows, JudgesFailuresByWinsockCodes) {
  // The build's own rule is the Winsock one: POSIX numbers after a prefix count for nothing.
  EXPECT_TRUE(isRecoverableSocketIoError("TCP recv failed: 10060"));
  EXPECT_TRUE(isRecoverableSocketIoError("TCP send failed: 10054"));
  EXPECT_FALSE(isRecoverableSocketIoError("TCP recv failed: 104"));
  EXPECT_FALSE(isRecoverableSocketIoError("TCP recv failed: 11"));
  EXPECT_TRUE(isRecoverableSocketIoError("TCP recv failed: 0"));
}

}  // namespace
}  // namespace zr24_transport
