// The contract of TcpTransport that every platform's body keeps (POSIX sockets, Winsock),
// as GoogleTest's typed cases over a register stand-in: LoopbackTcpPeer or WinsockPeer,
// which play the same PeerAction set. Each platform's test program instantiates it once:
//   INSTANTIATE_TYPED_TEST_SUITE_P(TcpTransport, TcpTransportContract, LoopbackTcpPeer);
// A peer offers start(error, port), port(), acceptedCount(), waitFinished(count, ms),
// waitGreetingSent(ms), received(), unusedPort(), kGreeting, kReplyDelayMs and
// kLateGreetingMs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/failure_record/failure_record_expectations.h"
#include "transport/tcp_peer_action.h"
#include "transport/tcp_transport.h"

namespace zr24_transport {
namespace contract {

using zr24_test::PeerAction;
using zr24_test::expectRecorded;

inline constexpr const char* kLoopback = "127.0.0.1";
inline constexpr const char* kRefusedText =
    "Подключение отклонено: на указанном адресе и порту нет принимающего TCP-сервера "
    "(ККТ не запущена?)";
inline constexpr const char* kRetrySignal = "TCP connection recovered; retry command";
inline constexpr const char* kNotConnectedText = "Устройство не подключено";

// Reads `count` bytes one by one; stops at the first failure, leaving its text in *error.
inline std::string receiveBytes(TcpTransport& transport, std::size_t count, std::string* error) {
  std::string bytes;
  std::uint8_t byte = 0;
  while (bytes.size() < count && transport.receiveByte(&byte, error)) {
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// Polls until the transport reports `count` waiting bytes, or gives up after about 2 s.
inline bool waitAvailable(const TcpTransport& transport, int count) {
  for (int i = 0; i < 400 && transport.availableReceiveBytes() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return transport.availableReceiveBytes() == count;
}

// The peer takes up a waiting connection only after the one before it has finished.
template <typename Peer>
int acceptedAfter(const Peer& peer, int expected) {
  for (int i = 0; i < 300 && peer.acceptedCount() < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return peer.acceptedCount();
}

inline std::string allByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

}  // namespace contract

template <typename Peer>
class TcpTransportContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(TcpTransportContract);

TYPED_TEST_P(TcpTransportContract, RejectsInvalidParametersWithoutStoringThem) {
  using namespace contract;
  TypeParam peer;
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
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port) + " within " +
                 std::to_string(c.timeoutMs));
    TcpTransport transport;
    EXPECT_FALSE(transport.connect(c.host, c.port, c.timeoutMs, &error));
    EXPECT_EQ("Invalid TCP connection parameters", error);
    expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
    EXPECT_FALSE(transport.isConnected());
    // Nothing was stored, so there is nothing to reconnect to.
    EXPECT_FALSE(transport.sendBytes("x", &error));
    EXPECT_EQ(kNotConnectedText, error);
    expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  }
  EXPECT_EQ(0, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, AcceptsOnlyIpv4LiteralsAndKeepsThemForLaterAttempts) {
  using namespace contract;
  for (const char* host : {"localhost", "::1", "127.0.0.256", "127.0.0.1 ", "127.1"}) {
    SCOPED_TRACE(std::string("'") + host + "'");
    TcpTransport transport;
    std::string error;
    EXPECT_FALSE(transport.connect(host, 5000, 100, &error));
    EXPECT_EQ("Invalid IPv4 address", error);
    // The parameters were stored, so a reconnect tries them again.
    EXPECT_FALSE(transport.reconnect(&error));
    EXPECT_EQ("Invalid IPv4 address", error);
    expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
    EXPECT_FALSE(transport.connectSerial({}, &error));
    EXPECT_EQ("Serial transport is not supported", error);
    expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  }
}

TYPED_TEST_P(TcpTransportContract, RefusedConnectIsRetriedByTheNextSend) {
  using namespace contract;
  const int port = TypeParam::unusedPort();
  TcpTransport transport;
  std::string error;
  EXPECT_FALSE(transport.connect(kLoopback, port, 1000, &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_EQ(TypeParam::kConnectionRefusedCode,
            expectRecorded(transport, FailureKind::kLinkLost, -1, error).systemError);
  EXPECT_FALSE(transport.isConnected());
  EXPECT_FALSE(transport.sendBytes("x", &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_EQ(TypeParam::kConnectionRefusedCode,
            expectRecorded(transport, FailureKind::kLinkLost, -1, error).systemError);

  // The register comes up: the next send connects with the stored parameters first.
  TypeParam peer;
  ASSERT_TRUE(peer.start(&error, port)) << error;
  ASSERT_TRUE(transport.sendBytes("PING", &error)) << error;
  EXPECT_TRUE(transport.isConnected());
  EXPECT_EQ("PING", receiveBytes(transport, 4, &error)) << error;
}

TYPED_TEST_P(TcpTransportContract, CarriesEveryByteValueAndCountsWaitingBytes) {
  using namespace contract;
  TypeParam peer;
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

TYPED_TEST_P(TcpTransportContract, DrainDiscardsWhatTheRegisterSentBeforeTheRequest) {
  using namespace contract;
  TypeParam peer({}, PeerAction::kGreetThenEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  ASSERT_TRUE(peer.waitGreetingSent(5000));
  // The greeting may have been drained by connect already; otherwise it waits now.
  waitAvailable(transport, static_cast<int>(std::strlen(TypeParam::kGreeting)));
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error)) << error;
  EXPECT_EQ(0, transport.availableReceiveBytes());
  ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
  EXPECT_EQ("REQ", receiveBytes(transport, 3, &error)) << error;
}

TYPED_TEST_P(TcpTransportContract, BrokenReceiveReconnectsAndAsksForTheCommandAgain) {
  using namespace contract;
  // Whether the record carries the system's error number: a time-out has one, a closed peer
  // none; a reset has one where the reader meets it as a reset, none where the socket layer
  // (Winsock under wine, at times) hands it over as an orderly close.
  enum class Number { kPresent, kAbsent, kEither };
  struct Case {
    PeerAction failure;
    Number systemError;
  };
  const Case cases[] = {{PeerAction::kSilent, Number::kPresent},
                        {PeerAction::kCloseOnRequest, Number::kAbsent},
                        {PeerAction::kResetOnRequest, Number::kEither}};
  for (const Case& c : cases) {
    const PeerAction failure = c.failure;
    SCOPED_TRACE(static_cast<int>(failure));
    TypeParam peer({failure}, PeerAction::kEcho);
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    TcpTransport transport;
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 300, &error)) << error;
    ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
    std::uint8_t byte = 0;
    EXPECT_FALSE(transport.receiveByte(&byte, &error));
    EXPECT_EQ(kRetrySignal, error);
    // Whatever broke the receive, the link was lost under the command.
    const int number = expectRecorded(transport, FailureKind::kLinkLost, -1, error).systemError;
    if (c.systemError != Number::kEither) {
      EXPECT_EQ(c.systemError == Number::kPresent, number != 0) << number;
    }
    EXPECT_TRUE(transport.isConnected());
    // The command goes again over the new connection.
    ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
    EXPECT_EQ("REQ", receiveBytes(transport, 3, &error)) << error;
    EXPECT_EQ(2, peer.acceptedCount());
  }
}

TYPED_TEST_P(TcpTransportContract, BrokenReceiveReportsAFailedReconnect) {
  using namespace contract;
  auto peer = std::make_unique<TypeParam>(std::vector<PeerAction>{PeerAction::kCloseOnRequest});
  std::string error;
  ASSERT_TRUE(peer->start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer->port(), 1000, &error)) << error;
  ASSERT_TRUE(transport.sendBytes("REQ", &error)) << error;
  peer.reset();  // the register goes away for good
  std::uint8_t byte = 0;
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kRefusedText, error);
  EXPECT_EQ(TypeParam::kConnectionRefusedCode,
            expectRecorded(transport, FailureKind::kLinkLost, -1, error).systemError);
  EXPECT_FALSE(transport.isConnected());
}

TYPED_TEST_P(TcpTransportContract, NullByteBufferFailsWithoutReconnecting) {
  using namespace contract;
  TypeParam peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  EXPECT_FALSE(transport.receiveByte(nullptr, &error));
  EXPECT_EQ("Internal error: null byte buffer", error);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  ASSERT_TRUE(transport.sendBytes("A", &error)) << error;
  EXPECT_EQ("A", receiveBytes(transport, 1, &error)) << error;
  EXPECT_EQ(1, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, DisconnectForgetsTheRegister) {
  using namespace contract;
  TypeParam peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  // No I/O limit: a call below that went to the socket after the disconnect would hang.
  transport.setIoTimeoutOverrideMs(0);
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  error = "untouched";
  EXPECT_TRUE(transport.disconnect(&error));
  EXPECT_EQ("untouched", error);
  EXPECT_TRUE(transport.disconnect(nullptr));
  EXPECT_FALSE(transport.isConnected());
  EXPECT_FALSE(transport.sendBytes("x", &error));
  EXPECT_EQ(kNotConnectedText, error);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  std::uint8_t byte = 0;
  transport.clearFailure();
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kNotConnectedText, error);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  EXPECT_FALSE(transport.reconnect(&error));
  EXPECT_EQ("Переподключение недоступно: не заданы параметры соединения", error);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error);
  EXPECT_EQ(0, transport.availableReceiveBytes());
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error));
  EXPECT_TRUE(peer.waitFinished(1, 5000));
  EXPECT_EQ(1, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, IoTimeoutOverrideReplacesTheConfiguredTimeOut) {
  using namespace contract;
  // Every reply comes kReplyDelayMs late, well past the configured 100 ms.
  TypeParam peer({}, PeerAction::kDelayedEcho);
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

TYPED_TEST_P(TcpTransportContract, DroppedTransportFreesARegisterThatServesOneClient) {
  using namespace contract;
  TypeParam peer;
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

TYPED_TEST_P(TcpTransportContract, PeerResetDuringSendResendsTheWholeFrameOnANewConnection) {
  using namespace contract;
  TypeParam peer({PeerAction::kResetOnAccept}, PeerAction::kEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  ASSERT_TRUE(peer.waitFinished(1, 5000));
  const std::string frame = "\x02" "0000" "\x20" "00" "\x03" "42";
  ASSERT_TRUE(transport.sendBytes(frame, &error)) << error;
  // The failure mended inside the send is no failure of the send.
  expectRecorded(transport, FailureKind::kNone, -1, "");
  EXPECT_EQ(frame, receiveBytes(transport, frame.size(), &error)) << error;
  // Nothing went over the reset connection; the whole frame went over the new one.
  EXPECT_EQ(frame, peer.received());
  EXPECT_EQ(2, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, ClosedPeerGivesTheRetrySignalAfterAReconnect) {
  using namespace contract;
  TypeParam peer({PeerAction::kCloseOnAccept}, PeerAction::kEcho);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
  ASSERT_TRUE(peer.waitFinished(1, 5000));
  // A drain that finds the peer gone counts as drained.
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error)) << error;
  std::uint8_t byte = 0;
  EXPECT_FALSE(transport.receiveByte(&byte, &error));
  EXPECT_EQ(kRetrySignal, error);
  EXPECT_EQ(0, expectRecorded(transport, FailureKind::kLinkLost, -1, error).systemError);
  EXPECT_EQ(2, acceptedAfter(peer, 2));
  EXPECT_FALSE(transport.receiveByte(nullptr, &error));
  EXPECT_EQ("Internal error: null byte buffer", error);
  EXPECT_EQ(2, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, ConnectAgainAndDestructionCloseTheSocketStillHeld) {
  using namespace contract;
  // The register serves one client at a time: a socket left open would lock it out.
  TypeParam peer;
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  {
    TcpTransport transport;
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
    ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 1000, &error)) << error;
    EXPECT_TRUE(peer.waitFinished(1, 5000));
  }
  EXPECT_TRUE(peer.waitFinished(2, 5000));
  EXPECT_EQ(2, peer.acceptedCount());
}

TYPED_TEST_P(TcpTransportContract, OverrideZeroWaitsForTheByteAndClearingRestoresTheTimeOut) {
  using namespace contract;
  TypeParam peer({PeerAction::kLateGreeting}, PeerAction::kSilent);
  std::string error;
  ASSERT_TRUE(peer.start(&error)) << error;
  TcpTransport transport;
  ASSERT_TRUE(transport.connect(kLoopback, peer.port(), 200, &error)) << error;
  // The greeting comes long after the configured 200 ms; without a limit it is awaited.
  transport.setIoTimeoutOverrideMs(0);
  std::uint8_t byte = 0;
  ASSERT_TRUE(transport.receiveByte(&byte, &error)) << error;
  EXPECT_EQ('H', byte);
  // Back to 200 ms: the rest of the greeting is read, then the silence times out.
  transport.clearIoTimeoutOverride();
  std::string rest;
  while (transport.receiveByte(&byte, &error)) rest += static_cast<char>(byte);
  EXPECT_EQ(std::string(TypeParam::kGreeting).substr(1), rest);
  EXPECT_EQ(kRetrySignal, error);
  // The first connection was closed for the new one, which the peer takes up next.
  EXPECT_TRUE(peer.waitFinished(1, 5000));
  EXPECT_EQ(2, acceptedAfter(peer, 2));
}

REGISTER_TYPED_TEST_SUITE_P(TcpTransportContract, RejectsInvalidParametersWithoutStoringThem,
                            AcceptsOnlyIpv4LiteralsAndKeepsThemForLaterAttempts,
                            RefusedConnectIsRetriedByTheNextSend,
                            CarriesEveryByteValueAndCountsWaitingBytes,
                            DrainDiscardsWhatTheRegisterSentBeforeTheRequest,
                            BrokenReceiveReconnectsAndAsksForTheCommandAgain,
                            BrokenReceiveReportsAFailedReconnect,
                            NullByteBufferFailsWithoutReconnecting, DisconnectForgetsTheRegister,
                            IoTimeoutOverrideReplacesTheConfiguredTimeOut,
                            DroppedTransportFreesARegisterThatServesOneClient,
                            PeerResetDuringSendResendsTheWholeFrameOnANewConnection,
                            ClosedPeerGivesTheRetrySignalAfterAReconnect,
                            ConnectAgainAndDestructionCloseTheSocketStillHeld,
                            OverrideZeroWaitsForTheByteAndClearingRestoresTheTimeOut);

}  // namespace zr24_transport
