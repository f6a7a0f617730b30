// The engine against the register emulator with the real transports: every scenario that
// does not depend on the link runs over loopback TCP and over a pseudo-terminal (retries
// after device errors and lost replies, foreign and broken frames, packet ids, packet mode
// under both reply timings, the additional information, the link probe); dropped and reset
// connections are TCP's own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/failure_record/failure_record_expectations.h"
#include "protocol/zr24_kkt_settings.h"
#include "protocol/zr24_protocol.h"
#include "transport/com_transport.h"
#include "transport/tcp_transport.h"

namespace zr24_protocol {
namespace {

using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::ForeignFrameKind;
using zr24_emulator::RecordedReply;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyCorruption;
using zr24_emulator::ReplyTiming;
using zr24_emulator::toCp866;
using zr24_test::expectNothingRecorded;
using zr24_test::expectRecorded;
using zr24_transport::FailureKind;

// A short read time-out keeps the silent-register cases quick on both links.
constexpr int kIoTimeoutMs = 400;
const std::string kTcpTimeoutText =
    "ККТ не ответила в отведённое время. Проверьте TCP-подключение и доступность устройства.";
const std::string kSerialTimeoutText = "Serial read timeout";
const std::string kUnexpectedReplyText =
    "Получен неожиданный ответ ККТ при подключении. Повторите ConnectEquipment.";

// kSilent differs in its first flag. The packet-mode tests rely on calls made with it returning
// true before the register's reply is read.
Zr24ExecOptions awaited(int attempts) { return Zr24ExecOptions{true, false, attempts}; }
const Zr24ExecOptions kSilent{false, false, 1};

// Stands in a case's error for the link's own time-out text.
const std::string kTimedOut = "<time-out>";

// One row of the retry tables, run by runRetryCase. kTimedOut in the error stands for whichever
// time-out text the link reports.
struct RetryCase {
  const char* name;
  FaultRule fault;
  int attempts;
  bool ok;
  std::string error;  // the whole text on failure
  int sends;          // how often 0x00 reached the register
};

enum class Link { kTcp, kSerial };

const char* linkText(Link link) { return link == Link::kTcp ? "Tcp" : "Serial"; }
// Lets gtest print the parameter as Tcp or Serial; linkName gives the same suffix to each test
// name.
void PrintTo(Link link, std::ostream* out) { *out << linkText(link); }
std::string linkName(const ::testing::TestParamInfo<Link>& info) { return linkText(info.param); }

// The emulator and the engine over one link; transport_ is the link's real transport.
class EngineFixture : public ::testing::Test {
 protected:
  void start(Link link) {
    link_ = link;
    // Close, position and payment are accepted by default, so the packet-mode and refusal tests
    // only add the faults they need.
    const auto ok = [](const zr24_emulator::Request&, zr24_emulator::DeviceState&) {
      return zr24_emulator::Reply::ok();
    };
    for (const std::uint8_t command : {0x31, 0x42, 0x47}) emulator_.setCommandHandler(command, ok);
    if (link == Link::kTcp) {
      ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
      transport_ = std::make_unique<zr24_transport::TcpTransport>();
      ASSERT_TRUE(transport_->connect("127.0.0.1", emulator_.port(), kIoTimeoutMs, &error_))
          << error_;
    } else {
      ASSERT_TRUE(emulator_.startPty(&error_)) << error_;
      transport_ = std::make_unique<zr24_transport::ComTransport>();
      // The engine talks to the emulator's pseudo-terminal at 57600 baud with the same time-out as
      // TCP.
      ASSERT_TRUE(transport_->connect(emulator_.ptyPath(), 57600, kIoTimeoutMs, &error_))
          << error_;
    }
    // Resets the packet ids so the first request uses 0x20, which several tests check.
    resetPacketIdSequence(*transport_);
  }

  // What the engine reports when the register stays silent on this link.
  const std::string& timeoutText() const {
    return link_ == Link::kTcp ? kTcpTimeoutText : kSerialTimeoutText;
  }
  // What it records then: the TCP link gives up the silent connection and opens a new one
  // under the command; the serial line only waited in vain.
  FailureKind timeoutKind() const {
    return link_ == Link::kTcp ? FailureKind::kLinkLost : FailureKind::kTimedOut;
  }

  std::vector<int> commandsReceived() const {
    std::vector<int> out;
    for (const auto& request : emulator_.requests()) out.push_back(request.command);
    return out;
  }

  // Runs one case on a fresh fault list: the outcome, the resends, and that the link is
  // usable afterwards.
  void runRetryCase(const RetryCase& c) {
    SCOPED_TRACE(c.name);
    // Ids from 0x20 with this status give checksums with letters (1A, 1B, ...), so the
    // lower-case checksum differs from the right one.
    resetPacketIdSequence(*transport_);
    // Status 9 shows up as the middle field of the expected reply data "0 FS 9 FS 0".
    emulator_.withState([](zr24_emulator::DeviceState& state) { state.currentStatus = 9; });
    emulator_.clearFaults();
    emulator_.addFault(c.fault);
    emulator_.clearRecords();
    error_.clear();
    // A failed call must leave the output untouched, which is checked against this value.
    data_ = "kept";
    const bool ok = protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_,
                                             awaited(c.attempts));
    EXPECT_EQ(c.ok, ok) << error_;
    if (c.ok) {
      EXPECT_EQ(std::string("0\x1C" "9\x1C" "0"), data_);
    } else {
      EXPECT_EQ(c.error == kTimedOut ? timeoutText() : c.error, error_);
      EXPECT_EQ("kept", data_);
      // rfind with position 0 only matches at the start, so this is a starts-with test for a
      // register refusal.
      const bool refused = c.error.rfind("ZR24 error 0x", 0) == 0;
      expectRecorded(*transport_,
                     refused ? FailureKind::kRefusedByRegister
                             : (c.error == kTimedOut || c.error == kTcpTimeoutText)
                                   ? timeoutKind()
                                   : FailureKind::kNoReply,
                     0x00, error_);
    }
    const auto requests = emulator_.requests();
    ASSERT_EQ(static_cast<std::size_t>(c.sends), requests.size());
    // Each resend must carry a packet id different from the one before it.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_NE(requests[i - 1].packetId, requests[i].packetId) << "a resend takes a new id";
    }
    // The link is usable afterwards, and its success leaves no failure behind.
    emulator_.clearFaults();
    EXPECT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(2)))
        << error_;
    expectNothingRecorded(*transport_);
  }

  RegisterEmulator emulator_;
  std::unique_ptr<zr24_transport::ITransport> transport_;
  Link link_ = Link::kTcp;
  Zr24Protocol protocol_;
  std::string data_;
  std::string error_;
};

class EngineOverLink : public EngineFixture, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override { start(GetParam()); }

  // The total wire size of every reply the emulator has written.
  std::size_t writtenReplyBytes() const {
    std::size_t bytes = 0;
    for (const RecordedReply& reply : emulator_.replies()) bytes += reply.wire.size();
    return bytes;
  }

  // Polls every millisecond until the transport reports at least that many unread bytes. Returns
  // false once the time-out passes.
  bool waitUntilReadable(std::size_t bytes, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (static_cast<std::size_t>(transport_->availableReceiveBytes()) < bytes) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

INSTANTIATE_TEST_SUITE_P(Links, EngineOverLink, ::testing::Values(Link::kTcp, Link::kSerial),
                         linkName);

class EngineOverTcp : public EngineFixture {
 protected:
  void SetUp() override { start(Link::kTcp); }
};

TEST_P(EngineOverLink, RetryMatrix) {
  // With attempts N, a refusal on every try gives N sends, and a single refusal or lost reply
  // recovers on the next send. A lower-case error code is accepted and shown in upper case. A
  // lower-case checksum on every try ends as a time-out. A reply split into gapped chunks after
  // noise is still read in one attempt.
  const RetryCase cases[] = {
      {"device error on every attempt", FaultRule::on(0x00).every().deviceError("08"), 3, false,
       "ZR24 error 0x08: Конец бумаги", 3},
      {"device error once", FaultRule::on(0x00).deviceError("08"), 3, true, "", 2},
      {"lower-case code", FaultRule::on(0x00).every().deviceError("0a"), 1, false,
       "ZR24 error 0x0A: Текущая смена больше 24 часов или установка даты/времени больше чем "
       "на 24 часа",
       1},
      {"silence once", FaultRule::on(0x00).silent(), 2, true, "", 2},
      {"silence always", FaultRule::on(0x00).every().silent(), 2, false, kTimedOut, 2},
      {"bad checksum once", FaultRule::on(0x00).corrupt(ReplyCorruption::kBadChecksum), 2, true,
       "", 2},
      {"lower-case checksum always",
       FaultRule::on(0x00).every().corrupt(ReplyCorruption::kLowerCaseChecksum), 2, false,
       kTimedOut, 2},
      {"short frame once", FaultRule::on(0x00).corrupt(ReplyCorruption::kShortFrame), 2, true, "",
       2},
      {"early ETX once", FaultRule::on(0x00).corrupt(ReplyCorruption::kEarlyEtx), 2, true, "", 2},
      {"reply in chunks with gaps", FaultRule::on(0x00).chunks(1, 5).garbage("zz\x1C\x03"), 1,
       true, "", 1},
  };
  for (const RetryCase& c : cases) runRetryCase(c);
}

// Dropped connections exist only over TCP. With two attempts each drop recovers. With one, the TCP
// time-out text comes back and is recorded as a lost link, through timeoutKind.
TEST_F(EngineOverTcp, RetryMatrixOfDroppedConnections) {
  const RetryCase cases[] = {
      {"reply lost, connection closed",
       FaultRule::on(0x00).connectionFault(ConnectionFault::kCloseAfterRequest), 2, true, "", 2},
      {"connection closed mid-reply",
       FaultRule::on(0x00).connectionFault(ConnectionFault::kCloseMidReply), 2, true, "", 2},
      {"connection reset", FaultRule::on(0x00).connectionFault(ConnectionFault::kReset), 2, true,
       "", 2},
      {"one attempt, connection closed",
       FaultRule::on(0x00).connectionFault(ConnectionFault::kCloseAfterRequest), 1, false,
       kTcpTimeoutText, 1},
  };
  for (const RetryCase& c : cases) runRetryCase(c);
}

TEST_F(EngineOverTcp, DropWithResendRunsTheCommandTwice) {
  // The reply is lost with the connection: the engine cannot know the register ran the
  // command, so it sends it again (which is why callers send document commands once).
  emulator_.addFault(FaultRule::on(0x12).connectionFault(ConnectionFault::kCloseAfterRequest));
  // Writes value 5 under the settings key {4, 0}, as the snapshot check below shows.
  ASSERT_TRUE(writeSettingsTableInt(protocol_, *transport_, 4, 0, 5, &error_, awaited(3)))
      << error_;
  EXPECT_EQ(2, emulator_.timesReceived(0x12));
  // The resend went over a new connection.
  EXPECT_EQ(2, emulator_.connectionCount());
  EXPECT_EQ("5", emulator_.stateSnapshot().settings.at({4, 0}));
}

struct ForeignCase {
  const char* name;
  int frames;
  ForeignFrameKind kind;
  bool insteadOfReply;
  bool ok;
};

// Each row sends one attempt, and the register receives the command once. Up to 255 frames with
// another id or another echo are skipped before the real reply. With 256 frames sent instead of
// the reply, the call fails with the unexpected-reply text and is not resent.
TEST_P(EngineOverLink, ForeignFramesUpTo256PerAttempt) {
  const ForeignCase cases[] = {
      {"255 with another id, then the reply", 255, ForeignFrameKind::kWrongPacketId, false, true},
      {"255 with another echo, then the reply", 255, ForeignFrameKind::kWrongCommandEcho, false,
       true},
      {"256 with another id", 256, ForeignFrameKind::kWrongPacketId, true, false},
      {"256 with another echo", 256, ForeignFrameKind::kWrongCommandEcho, true, false},
  };
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearFaults();
    emulator_.clearRecords();
    emulator_.addFault(FaultRule::on(0x00).foreign(c.frames, c.kind, c.insteadOfReply));
    error_.clear();
    EXPECT_EQ(c.ok, protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
    if (!c.ok) {
      EXPECT_EQ(kUnexpectedReplyText, error_);
      expectRecorded(*transport_, FailureKind::kNoReply, 0x00, error_);
    }
    EXPECT_EQ(1, emulator_.timesReceived(0x00));
  }
}

// 70000 bytes without STX: the engine stops reading at 65536 and reports it.
TEST_P(EngineOverLink, OverlongNoiseIsCutOffAtTheCap) {
  emulator_.addFault(FaultRule::on(0x00).noiseRun(70000));
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
  EXPECT_EQ("ZR24 response: no STX within 65536 bytes", error_);
  expectRecorded(*transport_, FailureKind::kNoReply, 0x00, error_);
}

// 0x20 through 0xF0 is 209 commands. Two more wrap back to 0x20 and 0x21, and after the reset the
// next one starts again at 0x20, for 212 requests in all.
TEST_P(EngineOverLink, PacketIdsWrapAfterF0AndRestartOnReset) {
  for (int i = 0x20; i <= 0xF0; ++i) {
    ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)))
        << error_;
  }
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
  resetPacketIdSequence(*transport_);  // as ConnectEquipment does for its link
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
  const auto requests = emulator_.requests();
  ASSERT_EQ(0xF0 - 0x20 + 4U, requests.size());
  for (int i = 0x20; i <= 0xF0; ++i) EXPECT_EQ(i, requests[i - 0x20].packetId);
  EXPECT_EQ(0x20, requests[0xF0 - 0x20 + 1].packetId);
  EXPECT_EQ(0x21, requests[0xF0 - 0x20 + 2].packetId);
  EXPECT_EQ(0x20, requests[0xF0 - 0x20 + 3].packetId);
}

struct PacketModeCase {
  const char* name;
  ReplyTiming timing;
  int foreignBetween;
  bool paymentRefused;
};

TEST_P(EngineOverLink, PacketModeSilentCommandsUnderBothTimings) {
  const std::string info = "Сумма оплат меньше итога";
  const PacketModeCase cases[] = {
      {"immediate, accepted", ReplyTiming::kImmediate, 0, false},
      {"immediate, refused", ReplyTiming::kImmediate, 0, true},
      {"held, accepted", ReplyTiming::kHeldUntilAwaited, 0, false},
      {"held, refused", ReplyTiming::kHeldUntilAwaited, 0, true},
      {"held with foreign frames, accepted", ReplyTiming::kHeldUntilAwaited, 3, false},
      {"held with foreign frames, refused", ReplyTiming::kHeldUntilAwaited, 3, true},
  };
  for (const PacketModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetPacketIdSequence(*transport_);
    emulator_.clearFaults();
    emulator_.clearRecords();
    emulator_.setReplyTiming(c.timing);
    emulator_.setForeignFramesBetweenHeldReplies(c.foreignBetween,
                                                 ForeignFrameKind::kWrongPacketId);
    if (c.paymentRefused) {
      // The additional information comes in the refusal's own fields, so no 0x06 request follows,
      // as checked below.
      emulator_.addFault(FaultRule::on(0x47).deviceError("03", {"1", toCp866(info)}));
    }
    // Position and payment return right away without their replies. The awaited close that follows
    // collects what they left.
    ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x42, {"1"}, &data_, &error_, kSilent));
    ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x47, {"1"}, &data_, &error_, kSilent));
    if (c.timing == ReplyTiming::kImmediate) {
      // With immediate replies, both silent replies are already readable before the close is sent.
      ASSERT_TRUE(emulator_.waitForRequests(2, 5000));
      ASSERT_TRUE(emulator_.waitAllRepliesWritten(5000));
      // Written is not yet readable: a pseudo-terminal hands the bytes over a moment later.
      ASSERT_TRUE(waitUntilReadable(writtenReplyBytes(), 5000));
    }
    error_.clear();
    const bool closed =
        protocol_.executeCommand(*transport_, 0x31, {"0"}, &data_, &error_, awaited(3));
    // A refused payment fails the close. The error names command 0x47 and adds the information it
    // carried.
    EXPECT_EQ(!c.paymentRefused, closed) << error_;
    if (c.paymentRefused) {
      EXPECT_EQ("ZR24 error 0x03 (команда 0x47): Некорректный формат или параметр команды. "
                "Дополнительная информация: " + info,
                error_);
      // Not tried again: at most the one close the held replies came with.
      EXPECT_EQ(c.timing == ReplyTiming::kImmediate ? 0 : 1, emulator_.timesReceived(0x31));
      EXPECT_EQ(0, emulator_.timesReceived(0x06));
    } else {
      EXPECT_EQ(1, emulator_.timesReceived(0x31));
    }
    // Nothing of the document is left pending: the next command runs clean.
    emulator_.setReplyTiming(ReplyTiming::kImmediate);
    emulator_.setForeignFramesBetweenHeldReplies(0, ForeignFrameKind::kWrongPacketId);
    EXPECT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)))
        << error_;
  }
}

// The information here is not in the refusal's fields, so the engine asks for it once with 0x06
// and field "1". That request takes the next packet id, 0x21.
TEST_P(EngineOverLink, AdditionalInformationIsAskedOnceAndAppended) {
  const std::string info = "Смена превысила 24 часа";
  emulator_.addFault(FaultRule::on(0x42).deviceError("01", {}, toCp866(info)));
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x42, {"1"}, &data_, &error_, awaited(1)));
  EXPECT_EQ("ZR24 error 0x01: Функция невыполнима при данном статусе ККТ. "
            "Дополнительная информация: " + info,
            error_);
  const auto requests = emulator_.requests();
  ASSERT_EQ(2U, requests.size());
  EXPECT_EQ(0x06, requests[1].command);
  EXPECT_EQ(std::vector<std::string>{"1"}, requests[1].fields);
  EXPECT_EQ(0x21, requests[1].packetId);
}

// The refused 0x06 is not asked again within an attempt, but the command itself is retried. The
// error then has no information part.
TEST_P(EngineOverLink, RefusedAdditionalInformationRequestIsNotRepeated) {
  emulator_.addFault(FaultRule::on(0x42).every().deviceError("03"));
  emulator_.addFault(FaultRule::on(0x06).every().deviceError("03"));
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x42, {"1"}, &data_, &error_, awaited(2)));
  EXPECT_EQ("ZR24 error 0x03: Некорректный формат или параметр команды", error_);
  // The record is the command's own refusal, not that of the 0x06 request after it.
  expectRecorded(*transport_, FailureKind::kRefusedByRegister, 0x42, error_);
  EXPECT_EQ((std::vector<int>{0x42, 0x06, 0x42, 0x06}), commandsReceived());
}

// The converted field contains the separator byte 0x1C, as the expected message shows, so nothing
// is sent. No packet id is used either, and the next command still goes out with 0x20.
TEST_P(EngineOverLink, RefusedFieldSendsNothing) {
  EXPECT_FALSE(protocol_.executeCommandTyped(*transport_, 0x42, {1, utf8ToCp866("a\xC0\x9C" "b")},
                                             &data_, &error_, awaited(3)));
  EXPECT_NE(std::string::npos, error_.find("недопустимый байт 0x1C")) << error_;
  expectRecorded(*transport_, FailureKind::kRefusedBeforeSending, 0x42, error_);
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(1)));
  const auto requests = emulator_.requests();
  ASSERT_EQ(1U, requests.size());
  EXPECT_EQ(0x20, requests[0].packetId);
}

TEST_P(EngineOverLink, ProbesAndExchangesFrames) {
  // The ENQ probe is counted separately and does not appear among the emulator's requests.
  ASSERT_TRUE(protocol_.sendEnqAndAwaitAck(*transport_, &error_)) << error_;
  int mask = 0;
  ASSERT_TRUE(readPuParametersMask(protocol_, *transport_, &mask, &error_, awaited(1))) << error_;
  EXPECT_EQ(144, mask);
  const auto requests = emulator_.requests();
  ASSERT_EQ(1U, requests.size());
  EXPECT_EQ(0x20, requests[0].packetId);
  EXPECT_EQ((std::vector<std::string>{"1", "0"}), requests[0].fields);
  EXPECT_EQ(1U, emulator_.counters().enqs);
}

TEST_P(EngineOverLink, ResendsAfterASilentRegister) {
  emulator_.addFault(FaultRule::on(0x00).silent());
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(2)))
      << error_;
  EXPECT_EQ(std::string("0\x1C" "2\x1C" "0"), data_);
  EXPECT_EQ(2, emulator_.timesReceived(0x00));

  // Silence on every try exhausts both attempts and ends with the link's time-out text.
  emulator_.addFault(FaultRule::on(0x00).every().silent());
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x00, {}, &data_, &error_, awaited(2)));
  EXPECT_EQ(timeoutText(), error_);
}

TEST_P(EngineOverLink, DeviceErrorCarriesTheAdditionalInformation) {
  emulator_.addFault(FaultRule::on(0x42).deviceError("03", {}, toCp866("Неверная цена")));
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x42, {"1"}, &data_, &error_, awaited(1)));
  EXPECT_EQ("ZR24 error 0x03: Некорректный формат или параметр команды. "
            "Дополнительная информация: Неверная цена",
            error_);
  // The 0x06 request that followed succeeded; the record stays the refusal's.
  EXPECT_EQ("03", expectRecorded(*transport_, FailureKind::kRefusedByRegister, 0x42, error_)
                      .registerCode);
  EXPECT_EQ(1, emulator_.timesReceived(0x06));
}

TEST_P(EngineOverLink, RefusedSilentCommandEndsTheClose) {
  // The held reply of the refused 0x42 arrives only when the close is awaited. The close then
  // fails with that error, naming command 0x42, and the close itself is sent just once.
  emulator_.setReplyTiming(ReplyTiming::kHeldUntilAwaited);
  emulator_.addFault(FaultRule::on(0x42).deviceError("03", {"1", toCp866("Нет товара")}));
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x42, {"1"}, &data_, &error_, kSilent));
  ASSERT_TRUE(protocol_.executeCommand(*transport_, 0x47, {"1"}, &data_, &error_, kSilent));
  EXPECT_FALSE(protocol_.executeCommand(*transport_, 0x31, {"0"}, &data_, &error_, awaited(3)));
  EXPECT_EQ("ZR24 error 0x03 (команда 0x42): Некорректный формат или параметр команды. "
            "Дополнительная информация: Нет товара",
            error_);
  EXPECT_EQ("03", expectRecorded(*transport_, FailureKind::kRefusedByRegister, 0x42, error_)
                      .registerCode);
  EXPECT_EQ(1, emulator_.timesReceived(0x31));
}

}  // namespace
}  // namespace zr24_protocol
