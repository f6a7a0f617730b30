// The status resolver: the fatal classification and its gates, the clock rule at its 480 s
// boundary (with an injected PC clock), and the state a resolution hands back.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "driver/status_resolver.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "transport/tcp_transport.h"

namespace zr24_driver {
namespace {

using EmulatorState = zr24_emulator::DeviceState;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using Code = OperationCode;

// Pins the classification: 0 is no fatal state, and each tested word built only from the 0x40,
// 0x80 and 0x10000 bits is the Fn gate. Any other set bit makes the word the Kkt gate, even beside
// an Fn bit as 0x41 shows, and -1, with every bit set, is Kkt too.
TEST(StatusResolverRules, ClassifiesTheFatalWord) {
  const struct {
    int fStatus;
    FatalGate gate;
  } cases[] = {{0, FatalGate::kNone},          {0x40, FatalGate::kFnFatal},
               {0x80, FatalGate::kFnFatal},    {0xC0, FatalGate::kFnFatal},
               {0x10000, FatalGate::kFnFatal}, {0x01, FatalGate::kKktFatal},
               {0x100, FatalGate::kKktFatal},  {0x8000, FatalGate::kKktFatal},
               {0x41, FatalGate::kKktFatal},   {-1, FatalGate::kKktFatal}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.gate, StatusResolver::classifyFatal(c.fStatus)) << std::hex << c.fStatus;
  }
}

TEST(StatusResolverRules, GatesAllowTheirOperations) {
  // Under the Fn gate only these operation numbers may run, and every other number from 0 to 27
  // must be refused there. No gate blocks anything, and the Kkt gate blocks everything.
  const int fnFatalAllowed[] = {5, 9, 19, 22, 23, 24, 25};
  for (int number = 0; number <= 27; ++number) {
    const auto code = static_cast<Code>(number);
    bool allowedUnderFn = false;
    for (int allowed : fnFatalAllowed) allowedUnderFn = allowedUnderFn || allowed == number;
    SCOPED_TRACE(number);
    EXPECT_TRUE(StatusResolver::isOperationAllowed(FatalGate::kNone, code));
    EXPECT_FALSE(StatusResolver::isOperationAllowed(FatalGate::kKktFatal, code));
    EXPECT_EQ(allowedUnderFn, StatusResolver::isOperationAllowed(FatalGate::kFnFatal, code));
  }
  // The gate result carries the refusal's code and text, not just a flag; under the Kkt gate even
  // kGetDataKkt is refused with 3004.
  const OperationGateResult kkt = StatusResolver::evaluateOperationGate(FatalGate::kKktFatal,
                                                                        Code::kGetDataKkt);
  EXPECT_FALSE(kkt.allowed);
  EXPECT_EQ(3004, kkt.code);
  EXPECT_EQ("ККТ в фатальном состоянии, операции заблокированы", kkt.message);
  // An Fn refusal names the gate that refused it, so a caller can tell it apart from a Kkt
  // refusal.
  const OperationGateResult fn =
      StatusResolver::evaluateOperationGate(FatalGate::kFnFatal, Code::kOpenShift);
  EXPECT_EQ(FatalGate::kFnFatal, fn.gate);
  EXPECT_EQ("Фатальная ошибка ФН: доступно только закрытие смены", fn.message);
  // kCloseShift is one of the numbers allowed under the Fn gate; an allowed result has code 0 and
  // an empty message.
  const OperationGateResult open =
      StatusResolver::evaluateOperationGate(FatalGate::kFnFatal, Code::kCloseShift);
  EXPECT_TRUE(open.allowed);
  EXPECT_EQ(0, open.code);
  EXPECT_TRUE(open.message.empty());
}

// A resolver over one emulated register, with the PC clock under the test's control.
class ResolverOverTcp : public ::testing::Test {
 protected:
  static constexpr std::time_t kNow = 1767225600;  // 2026-01-01 00:00:00 UTC

  void SetUp() override {
    // The register's clock is frozen at the same kNow that the resolver's injected clock returns,
    // so the only gap between them is clockOffsetSeconds, which each test sets.
    emulator_.withState([](EmulatorState& state) { state.frozenClock = kNow; });
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    ASSERT_TRUE(transport_.connect("127.0.0.1", emulator_.port(), 1500, &error_)) << error_;
    zr24_protocol::resetPacketIdSequence(transport_);
    DeviceSession session;
    session.deviceId = "REG";
    session.state = zr24_driver::DeviceState::kReady;
    ASSERT_TRUE(registry_.upsert(session));
  }

  // A positive or negative offset moves the register's clock away from kNow; a clock set by the
  // resolver brings it back to 0.
  void setRegisterOffset(std::int64_t seconds) {
    emulator_.withState([&](EmulatorState& state) { state.clockOffsetSeconds = seconds; });
  }
  // These are the three words the status reply carries, in the order the handler in
  // ResolutionHandsBackTheStateItFound also sends them.
  void setStatus(int fStatus, int cStatus, int dStatus) {
    emulator_.withState([&](EmulatorState& state) {
      state.fatalStatus = fStatus;
      state.currentStatus = cStatus;
      state.documentStatus = dStatus;
    });
  }

  RegisterEmulator emulator_;
  zr24_transport::TcpTransport transport_;
  zr24_protocol::Zr24Protocol protocol_;
  DeviceRegistry registry_;
  // The lookup hands out transport_ only for "REG", so any other known session fails with 3002,
  // and the clock always returns kNow. resolver_ is declared after the members it refers to, so
  // they exist when it is built.
  StatusResolver resolver_{registry_, protocol_,
                           [this](std::string_view id) -> zr24_transport::ITransport* {
                             return id == "REG" ? &transport_ : nullptr;
                           },
                           [] { return kNow; }};
  std::string error_;
};

// The boundary is inclusive: a gap of exactly 480 s either way, or no gap, passes without the
// register ever receiving 0x14, the command counted when the clock is set.
TEST_F(ResolverOverTcp, ClockWithin480SecondsIsLeftAlone) {
  for (const std::int64_t offset : {-480, 480, 0}) {
    setRegisterOffset(offset);
    const StatusResult result = resolver_.syncTimeIfNeeded("REG", transport_, 0, 1, nullptr, true);
    EXPECT_TRUE(result.ok) << offset << " " << result.message;
  }
  EXPECT_EQ(0, emulator_.timesReceived(0x14));
}

TEST_F(ResolverOverTcp, ClockBeyond480SecondsIsSetOrRefusedInAnOpenShift) {
  // 481 s is one past the boundary. With 0x04 as the current status the resolver refuses with 2017
  // and does not set the clock. With 0x02 it sets the clock once and the offset returns to 0, and
  // +481 is set as well.
  setRegisterOffset(-481);
  StatusResult result = resolver_.syncTimeIfNeeded("REG", transport_, 0x04, 1, &error_, true);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(2017, result.code);
  EXPECT_EQ("Слишком большое расхождение времени", result.message);
  EXPECT_EQ(0, emulator_.timesReceived(0x14));

  result = resolver_.syncTimeIfNeeded("REG", transport_, 0x02, 1, &error_, true);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(1, emulator_.timesReceived(0x14));
  EXPECT_EQ(0, emulator_.stateSnapshot().clockOffsetSeconds);  // set to the PC's time

  setRegisterOffset(481);
  ASSERT_TRUE(resolver_.syncTimeIfNeeded("REG", transport_, 0, 1, &error_, true).ok);
  EXPECT_EQ(2, emulator_.timesReceived(0x14));
}

// Even an hour's gap goes unread while the setting is off: neither updateStatusFlags nor
// resolveStatus sends the clock read 0x13.
TEST_F(ResolverOverTcp, SyncSettingStopsOnlyTheAutomaticStep) {
  setRegisterOffset(3600);
  ASSERT_TRUE(registry_.setSyncDateTimeEnabled("REG", false));
  EXPECT_TRUE(resolver_.updateStatusFlags("REG").ok);
  EXPECT_TRUE(resolver_.resolveStatus("REG").ok);
  EXPECT_EQ(0, emulator_.timesReceived(0x13));
  // The explicit synchronisation of OpenShift ignores the setting.
  EXPECT_TRUE(resolver_.syncDateTime("REG").ok);
  EXPECT_EQ(1, emulator_.timesReceived(0x13));
  EXPECT_EQ(1, emulator_.timesReceived(0x14));
}

TEST_F(ResolverOverTcp, ClockFailuresCarryTheirTexts) {
  // A 0x13 reply that the resolver cannot read as a date and time fails with 3006 and a text that
  // names the command.
  emulator_.addFault(FaultRule::on(0x13).replyWith({"010126"}));
  StatusResult result = resolver_.syncTimeIfNeeded("REG", transport_, 0, 1, &error_, false);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("Некорректный ответ даты/времени ККТ (0x13)", result.message);
  emulator_.clearFaults();
  // -1000 s is past the boundary, so 0x14 is sent; the register's error 03 comes back as 3006,
  // with the device code written as 0x03 in the message.
  setRegisterOffset(-1000);
  emulator_.addFault(FaultRule::on(0x14).deviceError("03", {}));
  result = resolver_.syncTimeIfNeeded("REG", transport_, 0, 1, &error_, false);
  EXPECT_EQ(3006, result.code);
  EXPECT_NE(std::string::npos, result.message.find("ZR24 error 0x03")) << result.message;
}

TEST_F(ResolverOverTcp, ResolutionHandsBackTheStateItFound) {
  // The register sees the session resolving while it answers the status request.
  std::vector<zr24_driver::DeviceState> seen;
  // The handler runs inside the status request, so it records the session's state in
  // mid-resolution; a single entry in seen also shows that only one 0x00 request was made.
  emulator_.setCommandHandler(0x00, [&](const zr24_emulator::Request&, EmulatorState& state) {
    seen.push_back(registry_.get("REG")->state);
    return zr24_emulator::Reply::ok({std::to_string(state.fatalStatus),
                                     std::to_string(state.currentStatus),
                                     std::to_string(state.documentStatus)});
  });
  // The session starts in a failed state with an operation recorded; after resolution both must be
  // back as they were.
  ASSERT_TRUE(registry_.setState("REG", zr24_driver::DeviceState::kDisconnectFailed,
                                 Code::kDisconnectEquipment));
  ASSERT_TRUE(resolver_.resolveStatus("REG").ok);
  EXPECT_EQ((std::vector<zr24_driver::DeviceState>{zr24_driver::DeviceState::kResolvingStatus}),
            seen);
  auto session = registry_.get("REG");
  EXPECT_EQ(zr24_driver::DeviceState::kDisconnectFailed, session->state);
  EXPECT_EQ(Code::kDisconnectEquipment, session->operation);

  // 0x01 is a Kkt-fatal word (see ClassifiesTheFatalWord), so resolution is refused; the state is
  // still restored and the refusal is stored as the session's last error.
  setStatus(0x01, 2, 0);
  const StatusResult refused = resolver_.resolveStatus("REG");
  EXPECT_EQ(3004, refused.code);
  session = registry_.get("REG");
  EXPECT_EQ(zr24_driver::DeviceState::kDisconnectFailed, session->state);
  EXPECT_EQ(3004, session->lastErrorCode);
  EXPECT_EQ("ККТ в фатальном состоянии, операции заблокированы", session->lastErrorText);
}

// The document status decides what the resolution sends. Open is above 0 as a signed number;
// ready to close is open with bit 7 of the low byte set, so a status of 0 or below (-1 and
// -128 included, whose low byte has bit 7) sends nothing. Each status is met by a register
// whose close ends the document (after which it reports -1, nothing open) and by one that
// accepts the close and still shows the document open, which is then cancelled.
TEST_F(ResolverOverTcp, DocumentStatusDecidesTheCloseAndTheCancel) {
  const struct {
    int dStatus;
    bool open;
    bool readyToClose;
  } cases[] = {{0, false, false},    {-1, false, false},  {-128, false, false},
               {-129, false, false}, {1, true, false},    {0x7F, true, false},
               {0x80, true, true},   {0x81, true, true},  {0x1FF, true, true}};
  // Worked through: for 0x80 with a close that ends the document, one 0x31 and no 0x32; with a
  // close that leaves it open, one 0x31 then one 0x32; for 0x7F, open but not ready, only 0x32.
  for (const bool closeLeavesItOpen : {false, true}) {
    emulator_.setCommandHandler(0x31, [closeLeavesItOpen](const zr24_emulator::Request&,
                                                          EmulatorState& state) {
      if (!closeLeavesItOpen) state.documentStatus = -1;
      return zr24_emulator::Reply::ok();
    });
    emulator_.setCommandHandler(0x32, [](const zr24_emulator::Request&, EmulatorState& state) {
      state.documentStatus = 0;
      return zr24_emulator::Reply::ok();
    });
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "dStatus " << c.dStatus
                                      << (closeLeavesItOpen ? ", close leaves it open" : ""));
      setStatus(0, 0x04, c.dStatus);
      emulator_.clearRecords();
      const StatusResult result = resolver_.resolveStatus("REG");
      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_EQ(c.readyToClose ? 1 : 0, emulator_.timesReceived(0x31));
      EXPECT_EQ(c.open && (!c.readyToClose || closeLeavesItOpen) ? 1 : 0,
                emulator_.timesReceived(0x32));
    }
  }
}

// An unknown id fails with 3005. A known session without a transport fails with 3002, and its
// state stays kInitial, the state a DeviceSession reads back when none is set.
TEST_F(ResolverOverTcp, MissingSessionOrTransport) {
  EXPECT_EQ(3005, resolver_.resolveStatus("NONE").code);
  DeviceSession other;
  other.deviceId = "OTHER";
  ASSERT_TRUE(registry_.upsert(other));
  const StatusResult result = resolver_.updateStatusFlags("OTHER");
  EXPECT_EQ(3002, result.code);
  EXPECT_EQ("Transport instance is not found", result.message);
  EXPECT_EQ(3002, resolver_.resolveStatus("OTHER").code);
  EXPECT_EQ(zr24_driver::DeviceState::kInitial, registry_.get("OTHER")->state);
}

TEST_F(ResolverOverTcp, StatusReadFailures) {
  // With ENQ answered by NAK the read fails with 3006 and the ENQ text; a 0x00 reply with two
  // fields instead of three also fails with 3006.
  emulator_.scriptEnq(zr24_emulator::EnqBehaviour::kNak, 3);
  StatusResult result = resolver_.readAndCacheStatus("REG", transport_, 1);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("Invalid ENQ response: expected ACK", result.message);
  emulator_.addFault(FaultRule::on(0x00).replyWith({"0", "2"}));
  result = resolver_.readAndCacheStatus("REG", transport_, 1);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("Некорректный ответ команды 0x00", result.message);
  // The cache keeps what the last good read stored.
  emulator_.clearFaults();
  // Worked bits: 0x40 is the Fn gate, so fnAvailable is false. 0x26 has 0x20 set, so
  // cStatusBit5Clear is false, and 0x08 clear, so cStatusBit3Set is false. It also has 0x04 set,
  // with shiftOpen true.
  setStatus(0x40, 0x26, 0);
  ASSERT_TRUE(resolver_.readAndCacheStatus("REG", transport_, 1).ok);
  const KktStatusCache cache = registry_.get("REG")->statusCache;
  EXPECT_EQ(FatalGate::kFnFatal, cache.gate);
  EXPECT_FALSE(cache.fnAvailable);
  EXPECT_FALSE(cache.cStatusBit5Clear);
  EXPECT_TRUE(cache.shiftOpen);
  EXPECT_FALSE(cache.cStatusBit3Set);
}

}  // namespace
}  // namespace zr24_driver
