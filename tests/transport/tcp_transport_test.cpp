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

namespace zr24_transport {
namespace {

using zr24_test::LoopbackTcpPeer;
using zr24_test::PeerAction;

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kRefusedText =
    "Подключение отклонено: на указанном адресе и порту нет принимающего TCP-сервера "
    "(ККТ не запущена?)";
constexpr const char* kRetrySignal = "TCP connection recovered; retry command";

// Reads `count` bytes one by one; stops at the first failure, leaving its text in *error.
std::string receiveBytes(TcpTransport& transport, std::size_t count, std::string* error) {
  std::string bytes;
  std::uint8_t byte = 0;
  while (bytes.size() < count && transport.receiveByte(&byte, error)) {
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// Polls until the transport reports `count` waiting bytes, or gives up after about 2 s.
bool waitAvailable(const TcpTransport& transport, int count) {
  for (int i = 0; i < 400 && transport.availableReceiveBytes() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return transport.availableReceiveBytes() == count;
}

std::string allByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(TcpTransport, RejectsInvalidParametersWithoutStoringThem) {
  LoopbackTcpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  struct Case {
    const char* host;
    int port;
    int timeoutMs;
  };
  const Case cases[] = {
      {"", peer.port(), 100},
      {kLoopback, 0, 100},
      {kLoopback, -1, 100},
      {kLoopback, peer.port(), -1},
      // Cut to 16 bits this would be the live peer's port.
      {kLoopback, 65536 + peer.port(), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    TcpTransport transport;
    EXPECT_FALSE(transport.connect(c.host, c.port, c.timeoutMs, &error));
    EXPECT_EQ("Invalid TCP connection parameters", error);
    EXPECT_FALSE(transport.isConnected());
    EXPECT_FALSE(transport.sendBytes("x", &error));
    EXPECT_EQ("Устройство не подключено", error);
  }
  EXPECT_EQ(0, peer.acceptedCount());
}

TEST(TcpTransport, AcceptsOnlyIpv4LiteralsAndKeepsThemForLaterAttempts) {
  for (const char* host : {"localhost", "::1", "127.0.0.256", "127.0.0.1 "}) {
    SCOPED_TRACE(host);
    TcpTransport transport;
    std::string error;
    EXPECT_FALSE(transport.connect(host, 5000, 100, &error));
    EXPECT_EQ("Invalid IPv4 address", error);
    // The parameters were stored, so a reconnect tries them again.
    EXPECT_FALSE(transport.reconnect(&error));
    EXPECT_EQ("Invalid IPv4 address", error);
  }
}

TEST(TcpTransport, RefusedConnectIsRetriedByTheNextSend) {
  const int port = LoopbackTcpPeer::unusedPort();
  TcpTransport transport;
  std::string error;
  EXPECT_FALSE(transport.connect(kLoopback, port, 200, &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_FALSE(transport.isConnected());
  EXPECT_FALSE(transport.sendBytes("x", &error));
  EXPECT_EQ(kRefusedText, error);

  // The register comes up: the next send connects with the stored parameters first.
  LoopbackTcpPeer peer;
  ASSERT_TRUE(peer.start(&error, port)) << error;
  ASSERT_TRUE(transport.sendBytes("PING", &error)) << error;
  EXPECT_TRUE(transport.isConnected());
  EXPECT_EQ("PING", receiveBytes(transport, 4, &error)) << error;
}

TEST(TcpTransport, CarriesEveryByteValueAndCountsWaitingBytes) {
  LoopbackTcpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 0, &error)) << error;  // 0: 3000 ms
  EXPECT_TRUE(transport.isConnected());
  const std::string bytes = allByteValues();
  ASSERT_TRUE(transport.sendBytes(bytes, &error)) << error;
  ASSERT_TRUE(waitAvailable(transport, 256));
  EXPECT_EQ(bytes, receiveBytes(transport, 256, &error)) << error;
  EXPECT_EQ(0, transport.availableReceiveBytes());
  EXPECT_EQ(bytes, peer.received());
}

TEST(TcpTransport, DrainDiscardsWhatTheRegisterSentBeforeTheRequest) {
  LoopbackTcpPeer peer({}, PeerAction::kGreetThenEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  ASSERT_TRUE(peer.waitGreetingSent(5000));
  // The greeting may have been drained by connect already; otherwise it waits now.
  waitAvailable(transport, static_cast<int>(std::strlen(LoopbackTcpPeer::kGreeting)));
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error)) << error;
  EXPECT_EQ(0, transport.availableReceiveBytes());
  ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
  EXPECT_EQ("REQ", receiveBytes(transport, 3, &error)) << error;
}

TEST(TcpTransport, BrokenReceiveReconnectsAndAsksForTheCommandAgain) {
  const PeerAction failures[] = {PeerAction::kSilent, PeerAction::kCloseOnRequest,
                                 PeerAction::kResetOnRequest};
  for (PeerAction failure : failures) {
    SCOPED_TRACE(static_cast<int>(failure));
    LoopbackTcpPeer peer({failure}, PeerAction::kEcho);
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    TcpTransport transport;
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 150, &error)) << error;
    ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
    std::uint8_t byte = 0;
    EXPECT_FALSE(transport.receiveByte(&byte, &error));
    EXPECT_EQ(kRetrySignal, error);
    EXPECT_TRUE(transport.isConnected());
    // The command goes again over the new connection.
    ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
    EXPECT_EQ("REQ", receiveBytes(transport, 3, &error)) << error;
    EXPECT_EQ(2, peer.acceptedCount());
  }
}

TEST(TcpTransport, BrokenReceiveReportsAFailedReconnect) {
  auto peer = std::make_unique<LoopbackTcpPeer>(std::vector<PeerAction>{PeerAction::kCloseOnRequest});
  std::string error;
  ASSERT_TRUE(peer->start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer->port(), 1000, &error)) << error;
  ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
  peer.reset();  // the register goes away for good
  std::uint8_t byte = 0;
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_FALSE(transport.isConnected());
}

TEST(TcpTransport, NullByteBufferFailsWithoutReconnecting) {
  LoopbackTcpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  EXPECT_FALSE(transport.receiveByte(nullptr, &error));
  EXPECT_EQ("Internal error: null byte buffer", error);
  ASSERT_TRUE(transport.sendBytes("A", &error)) << error;
  EXPECT_EQ("A", receiveBytes(transport, 1, &error)) << error;
  EXPECT_EQ(1, peer.acceptedCount());
}

TEST(TcpTransport, DisconnectForgetsTheRegister) {
  LoopbackTcpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  error = "untouched";
  EXPECT_TRUE(transport.disconnect(&error));
  EXPECT_EQ("untouched", error);
  EXPECT_TRUE(transport.disconnect(nullptr));
  EXPECT_FALSE(transport.isConnected());
  EXPECT_FALSE(transport.sendBytes("x", &error));
  EXPECT_EQ("Устройство не подключено", error);
  std::uint8_t byte = 0;
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ("Устройство не подключено", error);
  EXPECT_FALSE(transport.reconnect(&error));
  EXPECT_EQ("Переподключение недоступно: не заданы параметры соединения", error);
  EXPECT_EQ(0, transport.availableReceiveBytes());
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error));
  EXPECT_TRUE(peer.waitFinished(1, 5000));
  EXPECT_EQ(1, peer.acceptedCount());
}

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

TEST(TcpTransport, IoTimeoutOverrideReplacesTheConfiguredTimeOut) {
  // Every reply comes kReplyDelayMs late, well past the configured 100 ms.
  LoopbackTcpPeer peer({}, PeerAction::kDelayedEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 100, &error)) << error;
  struct Step {
    const char* name;
    int overrideMs;  // -2: clear the override
    bool replyArrives;
  };
  const Step steps[] = {
      {"configured 100 ms", -2, false},
      {"0: no limit", 0, true},
      {"5000 ms", 5000, true},
      {"cleared", -2, false},
      {"negative: none", -7, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.overrideMs == -2) {
      transport.clearIoTimeoutOverride();
    } else {
      transport.setIoTimeoutOverrideMs(step.overrideMs);
    }
    ASSERT_TRUE(transport.sendBytes("Z", &error)) << error;
    std::uint8_t byte = 0;
    EXPECT_EQ(step.replyArrives, transport.receiveByte(&byte, &error)) << error;
    if (step.replyArrives) {
      EXPECT_EQ('Z', byte);
    } else {
      EXPECT_EQ(kRetrySignal, error);
    }
  }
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

TEST(TcpTransport, DroppedTransportFreesARegisterThatServesOneClient) {
  LoopbackTcpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  {
    TcpTransport first;
    ASSERT_TRUE(first.connect(kLoopback, peer.port(), 1000, &error)) << error;
    ASSERT_TRUE(first.sendBytes("ONE", &error)) << error;
    EXPECT_EQ("ONE", receiveBytes(first, 3, &error)) << error;
  }  // dropped while connected, without disconnect
  TcpTransport second;
  ASSERT_TRUE(second.connect(kLoopback, peer.port(), 2000, &error)) << error;
  ASSERT_TRUE(second.sendBytes("TWO", &error)) << error;
  EXPECT_EQ("TWO", receiveBytes(second, 3, &error)) << error;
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
