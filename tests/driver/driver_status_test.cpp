// Status preparation end to end through the core: each fatal gate against the table of
// operations, start of work, a document left open, the clock with the shift open and closed,
// and the same under a comma-decimal locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/device_operation.h"
#include "driver/driver_core.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/test_main/process_locale.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_driver_test::ProbeTransportFactory;
using zr24_driver_test::tcpConnectRequest;
using zr24_driver_test::TransportLog;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using EmulatorState = zr24_emulator::DeviceState;
using Code = OperationCode;

// This is the emulator's own start-of-work bit, so the tests set and check exactly the bit the
// emulator reports in currentStatus.
constexpr int kStartOfWorkBit = zr24_emulator::kCurrentStartOfWorkBit;
// The exact text expected when the register-fatal gate refuses an operation that prepares status.
// It is compared whole, so it must match the driver's text character for character.
constexpr char kKktFatalText[] = "ККТ в фатальном состоянии, операции заблокированы";
// The refusal text for operations the FN-fatal gate blocks. GateCase rows point at it, and a null
// in a row means the operation still runs under that gate.
constexpr char kFnFatalText[] = "Фатальная ошибка ФН: доступно только закрытие смены";

// The fixture connects a live TCP emulator to a DriverCore whose transports go through probe
// wrappers. Every test starts connected, with its own clean request records.
class StatusThroughCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp skips the test body, so no count is ever read from an emulator
    // that never started.
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    const OperationResult connected = core_.connectEquipment(tcpConnectRequest(emulator_.port()));
    ASSERT_TRUE(connected.ok) << connected.message;
    // connectEquipment returns the device id in value. Every later call, registry change and
    // session lookup uses that id.
    deviceId_ = connected.value;
    // Connecting sends requests of its own. Clearing the records here makes timesReceived count
    // only what the test causes; for example, a first kGetCurrentStatus then shows exactly one
    // 0x00 and one 0x13.
    emulator_.clearRecords();
  }
  // The registry is reached through the friend accessor, so tests can set the last error, the
  // abandoned mark and SyncDateTime directly.
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }
  // Returns a copy of the session. The optional is dereferenced without a check, so this is only
  // usable while deviceId_ names a connected device.
  DeviceSession session() { return *core_.getSession(deviceId_); }
  // Steps 1 to 5 of the skeleton for the operation; the failure when there is one.
  std::optional<std::pair<int, std::string>> begin(Code code) {
    // A fresh DeviceOperation for each call. The tests then expect the session back at kReady with
    // operation kNone once it has gone out of scope.
    DeviceOperation operation(core_, deviceId_, code);
    // Success maps to nullopt, so a passing begin is written as EXPECT_FALSE(begin(...)).
    if (operation.begin()) return std::nullopt;
    // On failure the pair holds the numeric code (3004, 3006 or 2017 in these tests) and the
    // driver's text.
    return std::make_pair(operation.code(), operation.message());
  }
  void change(const std::function<void(EmulatorState&)>& action) { emulator_.withState(action); }

  // Members are destroyed in reverse order, so the core and its transports go before the emulator
  // they talk to.
  RegisterEmulator emulator_;
  // Shared with the factory, so every probe transport the core creates records into this one log.
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  // Declared after log_ so the factory is built from an already initialised log, because members
  // initialise in declaration order.
  DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  std::string deviceId_;
  std::string error_;
};

// One row of the gate table: the operation, the text it is refused with under the FN-fatal gate,
// and whether it prepares status at all.
struct GateCase {
  Code code;
  const char* fnFatalRefusal;  // null: the operation works under FnFatal
  bool prepares;               // false: no status preparation, so no gate either
};

// Every row runs under both fatal values. An operation that prepares nothing is never refused;
// otherwise 0x100 refuses with the register-fatal text, and 0x40 refuses with the row's own text
// or not at all.
TEST_F(StatusThroughCore, EachGateAgainstTheOperations) {
  const GateCase cases[] = {
      {Code::kEquipmentTest, nullptr, false},
      {Code::kGetDataKkt, nullptr, true},
      {Code::kOpenShift, kFnFatalText, true},
      {Code::kCloseShift, nullptr, true},
      {Code::kCashInOutcome, kFnFatalText, true},
      {Code::kPrintTextDocument, kFnFatalText, true},
      {Code::kProcessCheck, kFnFatalText, true},
      {Code::kProcessCorrectionCheck, kFnFatalText, true},
      {Code::kOpenSessionRegistrationKm, kFnFatalText, true},
      {Code::kRequestKm, kFnFatalText, true},
      {Code::kGetProcessingKmResult, kFnFatalText, true},
      {Code::kConfirmKm, kFnFatalText, true},
      {Code::kCloseSessionRegistrationKm, nullptr, false},
      {Code::kGetCurrentStatus, nullptr, true},
      {Code::kOpenCashDrawer, kFnFatalText, true},
      {Code::kGetLineLength, kFnFatalText, true},
      // These four pass the gate and are refused by the resolution.
      {Code::kPrintXReport, kFnFatalText, true},
      {Code::kPrintCheckCopy, kFnFatalText, true},
      {Code::kOperationFn, kFnFatalText, true},
      {Code::kReportCurrentStatusOfSettlements, kFnFatalText, true},
  };
  // Only 0x100 is treated as register-fatal below; 0x40 brings out the per-operation FN refusals.
  for (const int fatal : {0x40, 0x100}) {
    // The outer loop replaces the fatal value rather than adding to it, so the second pass does
    // not also carry 0x40.
    change([&](EmulatorState& state) { state.fatalStatus = fatal; });
    const bool kktFatal = fatal == 0x100;
    for (const GateCase& c : cases) {
      // The code is printed as an int, so a failing row is identified by its number.
      SCOPED_TRACE(::testing::Message() << "fatal " << fatal << " code "
                                        << static_cast<int>(c.code));
      // Clearing the last error before each row means the session check below sees this row's
      // 3004, not one left over from the previous row.
      ASSERT_TRUE(registry().setLastError(deviceId_, 0, ""));
      const auto failure = begin(c.code);
      // For example, kOpenShift gives kFnFatalText under 0x40 and kKktFatalText under 0x100,
      // kCloseShift gives null under 0x40, and kEquipmentTest gives null under both because it
      // prepares nothing.
      const char* expected = !c.prepares ? nullptr : (kktFatal ? kKktFatalText : c.fnFatalRefusal);
      if (expected == nullptr) {
        // gtest evaluates the streamed message only when the expectation fails, which is exactly
        // when failure holds a value.
        EXPECT_FALSE(failure) << failure->second;
      } else {
        // A fatal assertion, so a missing refusal ends the row before failure is dereferenced.
        ASSERT_TRUE(failure);
        // Every gate refusal carries 3004, both in the result and in the session's last error.
        EXPECT_EQ(3004, failure->first);
        EXPECT_EQ(expected, failure->second);
        EXPECT_EQ(3004, session().lastErrorCode);
      }
      // Whether or not a gate fired, the session must be ready and idle afterwards.
      EXPECT_EQ(DeviceState::kReady, session().state);
      EXPECT_EQ(Code::kNone, session().operation);
    }
  }
  // Neither fatal value, for any row, may lead to a 0x10 request.
  EXPECT_EQ(0, emulator_.timesReceived(0x10));
}

// An operation that only reads status sends 0x00 and 0x13 once each. kPrintXReport sends each of
// them twice, taking both counts from 1 to 3, and with no clock offset no 0x14 goes out.
TEST_F(StatusThroughCore, ResolutionReadsTheStatusTwice) {
  EXPECT_FALSE(begin(Code::kGetCurrentStatus));
  EXPECT_EQ(1, emulator_.timesReceived(0x00));
  EXPECT_EQ(1, emulator_.timesReceived(0x13));
  EXPECT_FALSE(begin(Code::kPrintXReport));
  EXPECT_EQ(3, emulator_.timesReceived(0x00));
  EXPECT_EQ(3, emulator_.timesReceived(0x13));
  EXPECT_EQ(0, emulator_.timesReceived(0x14));
  // Codes outside the gated set prepare nothing in mode Check.
  EXPECT_TRUE(core_.prepareDeviceStatus(deviceId_, Code::kEquipmentAutoSetup,
                                        StatusPrepMode::kCheck).ok);
  // kEquipmentAutoSetup in kCheck mode returns ok without sending anything, so the 0x00 count
  // stays at 3.
  EXPECT_EQ(3, emulator_.timesReceived(0x00));
}

// kGetCurrentStatus leaves the bit alone and sends no 0x10. The first kCashInOutcome sends one
// 0x10 and the bit is then clear, so the second kCashInOutcome sends none.
TEST_F(StatusThroughCore, StartOfWorkOnlyWhenResolving) {
  change([](EmulatorState& state) { state.currentStatus |= kStartOfWorkBit; });
  EXPECT_FALSE(begin(Code::kGetCurrentStatus));
  EXPECT_EQ(0, emulator_.timesReceived(0x10));
  EXPECT_FALSE(begin(Code::kCashInOutcome));
  EXPECT_EQ(1, emulator_.timesReceived(0x10));
  EXPECT_EQ(0, emulator_.stateSnapshot().currentStatus & kStartOfWorkBit);
  EXPECT_FALSE(begin(Code::kCashInOutcome));
  EXPECT_EQ(1, emulator_.timesReceived(0x10));

  // With the bit set again and every 0x10 answered by device error 01, the begin fails with 3006.
  // The session records that code and still ends up ready.
  change([](EmulatorState& state) { state.currentStatus |= kStartOfWorkBit; });
  emulator_.addFault(FaultRule::on(0x10).every().deviceError("01", {}));
  const auto failure = begin(Code::kCashInOutcome);
  ASSERT_TRUE(failure);
  EXPECT_EQ(3006, failure->first);
  EXPECT_EQ(3006, session().lastErrorCode);
  EXPECT_EQ(DeviceState::kReady, session().state);
}

// The emulator shows documentStatus 0x82 for this open document. The driver closes it with a
// single 0x31 and no 0x32, one closed document is recorded, and the cached dStatus drops to 0.
TEST_F(StatusThroughCore, CompleteDocumentLeftOpenIsClosedOnce) {
  change([](EmulatorState& state) { zr24_emulator::leaveDocumentOpen(state, 2, true); });
  // This guards the setup: the rest of the test only means something if the emulator really shows
  // this document status.
  ASSERT_EQ(0x82, emulator_.stateSnapshot().documentStatus);
  EXPECT_FALSE(begin(Code::kProcessCheck));
  EXPECT_EQ(1, emulator_.timesReceived(0x31));
  EXPECT_EQ(0, emulator_.timesReceived(0x32));
  EXPECT_EQ(1U, emulator_.stateSnapshot().model.closedDocuments.size());
  EXPECT_EQ(0, session().statusCache.dStatus);
}

// When 0x31 comes back as not executed, one 0x32 follows. The document is counted as cancelled
// with none closed, and the begin still succeeds.
TEST_F(StatusThroughCore, DocumentStillOpenAfterTheCloseIsCancelled) {
  change([](EmulatorState& state) { zr24_emulator::leaveDocumentOpen(state, 2, true); });
  emulator_.addFault(FaultRule::on(0x31).notExecuted());
  EXPECT_FALSE(begin(Code::kOpenShift));
  EXPECT_EQ(1, emulator_.timesReceived(0x31));
  EXPECT_EQ(1, emulator_.timesReceived(0x32));
  EXPECT_EQ(1, emulator_.stateSnapshot().model.cancelledDocuments);
  EXPECT_TRUE(emulator_.stateSnapshot().model.closedDocuments.empty());

  // An incomplete document is only cancelled.
  change([](EmulatorState& state) { zr24_emulator::leaveDocumentOpen(state, 4, false); });
  // The counts carry over from the first half: 0x31 stays at 1 while 0x32 rises to 2, so only a
  // cancel was sent.
  EXPECT_FALSE(begin(Code::kPrintXReport));
  EXPECT_EQ(1, emulator_.timesReceived(0x31));
  EXPECT_EQ(2, emulator_.timesReceived(0x32));
}

// A device error on the close gives one 0x31 and no cancel. The begin fails with 3006, and its
// text carries the register's error and equals the session's last error text.
TEST_F(StatusThroughCore, FailedCloseIsSentOnceAndReported) {
  change([](EmulatorState& state) { zr24_emulator::leaveDocumentOpen(state, 2, true); });
  emulator_.addFault(FaultRule::on(0x31).every().deviceError("01", {}));
  const auto failure = begin(Code::kProcessCheck);
  ASSERT_TRUE(failure);
  EXPECT_EQ(3006, failure->first);
  // The text is searched rather than compared, so the driver may wrap other words around the
  // register's error.
  EXPECT_NE(std::string::npos, failure->second.find("ZR24 error 0x01")) << failure->second;
  EXPECT_EQ(1, emulator_.timesReceived(0x31));  // retryCount is 3, the close goes once
  EXPECT_EQ(0, emulator_.timesReceived(0x32));
  EXPECT_EQ(failure->second, session().lastErrorText);
  EXPECT_EQ(DeviceState::kReady, session().state);
}

// With the session's abandoned mark set, the open document is cancelled instead of closed, and the
// mark is cleared afterwards.
TEST_F(StatusThroughCore, AbandonedDocumentIsCancelledNotClosed) {
  change([](EmulatorState& state) { zr24_emulator::leaveDocumentOpen(state, 2, true); });
  ASSERT_TRUE(registry().setDocumentAbandoned(deviceId_, true));
  EXPECT_FALSE(begin(Code::kProcessCheck));
  EXPECT_EQ(0, emulator_.timesReceived(0x31));
  EXPECT_EQ(1, emulator_.timesReceived(0x32));
  EXPECT_TRUE(emulator_.stateSnapshot().model.closedDocuments.empty());
  EXPECT_FALSE(session().documentAbandoned);
}

// With the shift closed, a 900 s offset brings one 0x14 and leaves the clock under 5 s off. A -900
// s offset brings a second 0x14, while 120 s brings none, so the allowed drift lies between 120
// and 900 s.
TEST_F(StatusThroughCore, ClockWithTheShiftClosedIsSet) {
  change([](EmulatorState& state) { state.clockOffsetSeconds = 900; });
  EXPECT_FALSE(begin(Code::kGetCurrentStatus));
  EXPECT_EQ(1, emulator_.timesReceived(0x14));
  EXPECT_LT(std::abs(emulator_.stateSnapshot().clockOffsetSeconds), 5);

  change([](EmulatorState& state) { state.clockOffsetSeconds = -900; });
  EXPECT_FALSE(begin(Code::kPrintXReport));  // set in the refresh, in step in the resolution
  EXPECT_EQ(2, emulator_.timesReceived(0x14));

  change([](EmulatorState& state) { state.clockOffsetSeconds = 120; });
  EXPECT_FALSE(begin(Code::kGetCurrentStatus));
  EXPECT_EQ(2, emulator_.timesReceived(0x14));
}

// With the shift open, a 900 s offset in either direction is refused with 2017 and never
// corrected: no 0x14 goes out across both runs.
TEST_F(StatusThroughCore, ClockWithTheShiftOpenIsReported) {
  for (const int offset : {900, -900}) {
    change([&](EmulatorState& state) {
      state.model.shiftOpen = true;
      // The status words are resynced after shiftOpen changes, so what the driver reads agrees
      // with the model.
      zr24_emulator::syncStatusWords(state);
      state.clockOffsetSeconds = offset;
    });
    const auto failure = begin(Code::kGetCurrentStatus);
    ASSERT_TRUE(failure) << offset;
    EXPECT_EQ(2017, failure->first);
    EXPECT_EQ("Слишком большое расхождение времени", failure->second);
    EXPECT_EQ(2017, session().lastErrorCode);
    EXPECT_EQ(DeviceState::kReady, session().state);
  }
  EXPECT_EQ(0, emulator_.timesReceived(0x14));
  // SyncDateTime off: the clock is not even read.
  ASSERT_TRUE(registry().setSyncDateTimeEnabled(deviceId_, false));
  // The 0x13 count is taken just before the call, because earlier runs in this test already sent
  // some.
  const int reads = emulator_.timesReceived(0x13);
  EXPECT_FALSE(begin(Code::kOpenShift));
  EXPECT_EQ(reads, emulator_.timesReceived(0x13));
}

// FN-fatal 0x80 with a document left open: kCloseShift passes without any 0x32 and caches the gate
// as kFnFatal.
TEST_F(StatusThroughCore, FnFatalCloseShiftSkipsTheResolution) {
  change([](EmulatorState& state) {
    state.fatalStatus = 0x80;
    zr24_emulator::leaveDocumentOpen(state, 2, false);
  });
  EXPECT_FALSE(begin(Code::kCloseShift));
  EXPECT_EQ(0, emulator_.timesReceived(0x32));
  EXPECT_EQ(FatalGate::kFnFatal, session().statusCache.gate);
}

// The host application may run the driver with a comma-decimal locale; nothing the driver
// reads from the register or compares may follow it.
class StatusUnderCommaLocale : public StatusThroughCore {
 protected:
  // The locale is checked to be in force before the base SetUp connects, so the connection also
  // runs under the comma locale.
  void SetUp() override {
    ASSERT_TRUE(locale_.ok()) << locale_.error();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ("1,5", buffer);  // the locale really bites
    StatusThroughCore::SetUp();
  }

  // A member, so the locale is applied when the fixture is constructed, before SetUp checks it.
  zr24_test::ScopedProcessLocale locale_{"ru_RU.UTF-8"};
};

// The offset, firmware text and start-of-work bit together make kPrintXReport send one 0x14 and
// one 0x10. Each of those requests must carry exactly two six-character fields.
TEST_F(StatusUnderCommaLocale, LifeCycleAndStatusAsInTheClassicLocale) {
  change([](EmulatorState& state) {
    state.clockOffsetSeconds = 900;
    state.firmwareVersion = "665.4.42";
    state.currentStatus |= kStartOfWorkBit;
  });
  EXPECT_FALSE(begin(Code::kPrintXReport));
  EXPECT_EQ(1, emulator_.timesReceived(0x14));
  EXPECT_EQ(1, emulator_.timesReceived(0x10));
  const auto requests = emulator_.requests();
  for (const auto& request : requests) {
    if (request.command != 0x14 && request.command != 0x10) continue;
    ASSERT_EQ(2U, request.fields.size());
    EXPECT_EQ(6U, request.fields[0].size()) << request.fields[0];
    EXPECT_EQ(6U, request.fields[1].size()) << request.fields[1];
  }
  // A full equipment test on the connected device must return the firmware text set above with its
  // dots intact.
  zr24_contracts::dto::EquipmentTestRequestDto test;
  test.deviceId = deviceId_;
  test.fullTest = true;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 665.4.42",
            core_.equipmentTest(test).value);
}

}  // namespace
}  // namespace zr24_driver
