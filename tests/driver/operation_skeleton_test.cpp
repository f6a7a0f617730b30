// The common operation skeleton: its refusals and their texts, the deadline and the I/O
// override on the transport, the busy mark, and the guards that put everything back when an
// operation fails or throws; the receipt-tape scope around a document.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "driver/device_operation.h"
#include "driver/driver_core.h"
#include "fixtures/register_emulator/register_emulator.h"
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

// Each test starts from a session connected to the emulator through a probe transport that records
// deadlines, overrides and events into log_. SetUp resets that record and the emulator's records
// after the connect, so the connect traffic counts for nothing.
class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    const OperationResult connected = core_.connectEquipment(tcpConnectRequest(emulator_.port()));
    ASSERT_TRUE(connected.ok) << connected.message;
    deviceId_ = connected.value;
    *log_ = TransportLog{};
    emulator_.clearRecords();
    emulator_.withState([](EmulatorState& state) { state.settingWrites.clear(); });
  }
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }
  // Returns a copy of the stored session, dereferenced without a check, so the session must exist.
  DeviceSession session() { return *core_.getSession(deviceId_); }
  // Changes only the timeout, by writing a modified copy back through the registry.
  void setTimeout(int timeoutMs) {
    DeviceSession changed = session();
    changed.timeoutMs = timeoutMs;
    ASSERT_TRUE(registry().upsert(changed));
  }

  RegisterEmulator emulator_;
  // Shared by the test and the factory, so the test sees what the transport did.
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  // core_ is declared after log_, so the factory receives an already built log.
  DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  std::string deviceId_;
  std::string error_;
};

TEST_F(SkeletonTest, NotReadyTextsPerOperation) {
  const struct {
    Code code;
    const char* text;
  } cases[] = {
      {Code::kEquipmentTest, "equipment test"},
      {Code::kGetDataKkt, "data request"},
      {Code::kOpenShift, "open shift"},
      {Code::kCloseShift, "close shift"},
      {Code::kCashInOutcome, "cash in/outcome"},
      {Code::kPrintTextDocument, "print text document"},
      {Code::kProcessCheck, "process check"},
      {Code::kProcessCorrectionCheck, "process check"},
      {Code::kGetCurrentStatus, "status request"},
      {Code::kOpenCashDrawer, "open cash drawer"},
      {Code::kGetLineLength, "line length"},
      {Code::kPrintXReport, "X-report"},
      {Code::kPrintCheckCopy, "print check copy"},
      {Code::kOperationFn, "FN operation"},
      {Code::kReportCurrentStatusOfSettlements, "settlement status report"},
  };
  // Marks the session busy, so each begin() below meets a device that is not ready.
  ASSERT_TRUE(registry().setState(deviceId_, DeviceState::kBusy, Code::kOpenShift));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DeviceOperation operation(core_, deviceId_, c.code);
    EXPECT_FALSE(operation.begin());
    EXPECT_EQ(3004, operation.code());
    // Each operation has its own ending after the common prefix. Both check operations share
    // "process check".
    EXPECT_EQ(std::string("Device is not ready for ") + c.text, operation.message());
  }
  // Refusals before the preparation store nothing and send nothing.
  EXPECT_EQ(0, session().lastErrorCode);
  EXPECT_EQ(DeviceState::kBusy, session().state);
  EXPECT_TRUE(emulator_.requests().empty());
  EXPECT_EQ(0, log_->deadlinesSet);

  // The marking-code operations need no ready state.
  for (const Code code : {Code::kGetProcessingKmResult, Code::kCloseSessionRegistrationKm}) {
    // begin() succeeds even though the session is busy, and the state stays kBusy.
    DeviceOperation operation(core_, deviceId_, code);
    EXPECT_TRUE(operation.begin()) << operation.message();
  }
  EXPECT_EQ(DeviceState::kBusy, session().state);
}

TEST_F(SkeletonTest, SessionAndTransportLookups) {
  // An unknown device id is refused with 3005.
  DeviceOperation missing(core_, "NOPE", Code::kPrintXReport);
  EXPECT_FALSE(missing.begin());
  EXPECT_EQ(3005, missing.code());
  EXPECT_EQ("Device session is not found", missing.message());

  // A session registered with no transport behind it is refused with 3002, and this refusal is not
  // stored in lastErrorCode.
  DeviceSession orphan;
  orphan.deviceId = "ORPHAN";
  orphan.state = DeviceState::kReady;
  orphan.timeoutMs = 1000;
  ASSERT_TRUE(registry().upsert(orphan));
  DeviceOperation noTransport(core_, "ORPHAN", Code::kGetCurrentStatus);
  EXPECT_FALSE(noTransport.begin());
  EXPECT_EQ(3002, noTransport.code());
  EXPECT_EQ("Transport instance is not found", noTransport.message());
  EXPECT_EQ(0, core_.getSession("ORPHAN")->lastErrorCode);
}

TEST_F(SkeletonTest, DeadlineOnlyWithATimeoutAndClearedAtTheEnd) {
  // With a timeout of 0, begin() sets no deadline and the end clears none.
  setTimeout(0);
  {
    DeviceOperation operation(core_, deviceId_, Code::kGetCurrentStatus);
    ASSERT_TRUE(operation.begin()) << operation.message();
  }
  EXPECT_EQ(0, log_->deadlinesSet);
  EXPECT_EQ(0, log_->deadlinesCleared);

  // With 1500, one deadline is set during the operation and cleared when the operation object is
  // destroyed.
  setTimeout(1500);
  {
    DeviceOperation operation(core_, deviceId_, Code::kGetCurrentStatus);
    ASSERT_TRUE(operation.begin()) << operation.message();
    EXPECT_TRUE(log_->deadlineActive);
  }
  EXPECT_EQ(1, log_->deadlinesSet);
  EXPECT_EQ(1, log_->deadlinesCleared);

  // A long operation: at least 10 s, also as the I/O override; the override goes first.
  setTimeout(0);
  log_->events.clear();
  {
    DeviceOperation operation(core_, deviceId_, Code::kCloseShift);
    // With {10000, true} a 10000 ms deadline is set even though the session timeout is 0, and the
    // I/O override gets the same value. The override goes back to -1 at the end.
    ASSERT_TRUE(operation.begin(OperationTimeouts{10000, true})) << operation.message();
    EXPECT_EQ(10000, log_->overrideMs);
  }
  EXPECT_EQ(1, log_->overridesCleared);
  EXPECT_EQ(-1, log_->overrideMs);
  EXPECT_EQ((std::vector<std::string>{"deadline", "clear-deadline"}), log_->events);
}

TEST_F(SkeletonTest, BusyMarkLastsForTheOperationOnly) {
  {
    DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
    ASSERT_TRUE(operation.begin());
    EXPECT_EQ(DeviceState::kReady, session().state);  // the resolution handed Ready back
    // markBusy stores the state and the current operation. kPrintXReport yields kBusy, while
    // kOperationFn yields kExecuting.
    operation.markBusy();
    EXPECT_EQ(DeviceState::kBusy, session().state);
    EXPECT_EQ(Code::kPrintXReport, session().operation);
  }
  // Destroying the operation puts back kReady and kNone.
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_EQ(Code::kNone, session().operation);
  {
    DeviceOperation operation(core_, deviceId_, Code::kOperationFn);
    ASSERT_TRUE(operation.begin());
    operation.markBusy();
    EXPECT_EQ(DeviceState::kExecuting, session().state);
    EXPECT_EQ(Code::kOperationFn, session().operation);
    // commandFailed returns 3006 with the text and stores both in the session, where they remain
    // after the operation ends.
    const OperationResult failed = operation.commandFailed<OperationResult>("device says no");
    EXPECT_EQ(3006, failed.code);
    EXPECT_EQ("device says no", failed.message);
  }
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_EQ(3006, session().lastErrorCode);
  EXPECT_EQ("device says no", session().lastErrorText);
}

TEST_F(SkeletonTest, ExceptionLeavesNoSessionBusy) {
  setTimeout(0);
  // The guards run during stack unwinding, so the state, operation, deadline and override are all
  // put back even though the block throws.
  EXPECT_THROW(
      {
        DeviceOperation operation(core_, deviceId_, Code::kCloseShift);
        ASSERT_TRUE(operation.begin(OperationTimeouts{10000, true}));
        operation.markBusy();
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_EQ(Code::kNone, session().operation);
  EXPECT_FALSE(log_->deadlineActive);
  EXPECT_EQ(-1, log_->overrideMs);

  // Through a core operation: the exception travels on, the session is ready again.
  setTimeout(1500);
  // The probe transport throws on the next send. equipmentTest lets the exception through, and the
  // next call works normally.
  log_->throwOnNextSend = true;
  zr24_contracts::dto::EquipmentTestRequestDto request;
  request.deviceId = deviceId_;
  EXPECT_THROW(core_.equipmentTest(request), std::runtime_error);
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_FALSE(log_->deadlineActive);
  EXPECT_EQ("PING_OK", core_.equipmentTest(request).value);
}

TEST_F(SkeletonTest, StatusPreparationFailureIsStored) {
  // A fatal status from the emulator makes the status preparation in begin() fail with 3004 and
  // the register's text. Unlike the earlier refusals, this one is stored in lastErrorCode, and the
  // state stays kReady.
  emulator_.withState([](EmulatorState& state) { state.fatalStatus = 0x01; });
  DeviceOperation operation(core_, deviceId_, Code::kGetCurrentStatus);
  EXPECT_FALSE(operation.begin());
  EXPECT_EQ(3004, operation.code());
  EXPECT_EQ("ККТ в фатальном состоянии, операции заблокированы", operation.message());
  EXPECT_EQ(3004, session().lastErrorCode);
  EXPECT_EQ(DeviceState::kReady, session().state);
}

TEST_F(SkeletonTest, ReceiptTapeBitGoesBackOnEveryWayOut) {
  // Mask 144 has bit 7 set; a document printed on the tape clears it for its duration.
  emulator_.withState([](EmulatorState& state) { state.settings[{1, 0}] = "144"; });
  {
    DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
    ASSERT_TRUE(operation.begin());
    operation.markBusy();
    ReceiptTapeScope tape(operation);
    // apply(false, …) clears bit 7: 144 − 128 = 16 is written, and 144 is written back on the way
    // out.
    ASSERT_TRUE(tape.apply(false, &error_)) << error_;
    EXPECT_TRUE(tape.control().changed);
    (void)operation.commandFailed<OperationResult>("paper jam");
  }
  // First 16 on apply, then 144 when the scope ends after the failure.
  EXPECT_EQ((std::vector<int>{16, 144}), emulator_.printMaskHistory());
  // The bit went back while the session was still busy (before the Ready mark).
  EXPECT_EQ(DeviceState::kReady, session().state);

  EXPECT_THROW(
      {
        DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
        ASSERT_TRUE(operation.begin());
        operation.markBusy();
        ReceiptTapeScope tape(operation);
        ASSERT_TRUE(tape.apply(false, &error_));
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  // The exception adds another 16, 144 pair.
  EXPECT_EQ((std::vector<int>{16, 144, 16, 144}), emulator_.printMaskHistory());

  // An explicit restore is not repeated; keep() leaves the bit as the document set it.
  {
    DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
    ASSERT_TRUE(operation.begin());
    ReceiptTapeScope tape(operation);
    ASSERT_TRUE(tape.apply(false, &error_));
    // The explicit restore writes 144 once, and the destructor writes nothing more.
    ASSERT_TRUE(tape.restore(&error_));
  }
  {
    DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
    ASSERT_TRUE(operation.begin());
    ReceiptTapeScope tape(operation);
    ASSERT_TRUE(tape.apply(false, &error_));
    // keep() leaves 16 in place, so the history ends on 16 with no 144 after it.
    tape.keep();
  }
  EXPECT_EQ((std::vector<int>{16, 144, 16, 144, 16, 144, 16}), emulator_.printMaskHistory());

  // A failed apply leaves nothing to put back.
  emulator_.addFault(FaultRule::on(0x12).every().deviceError("03", {}));
  emulator_.withState([](EmulatorState& state) { state.settings[{1, 0}] = "144"; });
  {
    DeviceOperation operation(core_, deviceId_, Code::kPrintXReport);
    ASSERT_TRUE(operation.begin());
    ReceiptTapeScope tape(operation);
    EXPECT_FALSE(tape.apply(false, &error_));
  }
  // Seven 0x12 commands came earlier, and the failed apply adds three refused attempts.
  EXPECT_EQ(7 + 3, emulator_.timesReceived(0x12));  // three attempts, none accepted
  // Still seven entries: the failed apply recorded no write, and the destructor wrote nothing.
  EXPECT_EQ(7U, emulator_.printMaskHistory().size());
}

}  // namespace
}  // namespace zr24_driver
