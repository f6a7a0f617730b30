// OpenShift and CloseShift through the dispatcher against the register emulator: the clock
// step and the table-8 gate, the 10 s floor of the time-out, the read-back and the output
// document field by field, the cashier rule of CloseShift, and the shift commands sent once:
// a lost reply is settled by the shift state read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/dispatch_test_support.h"

namespace zr24_driver_test {
namespace {

using zr24_driver::OperationErrorLayer;
using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::FnPhase;

constexpr int kCmdStatus = 0x00;
constexpr int kCmdReadSetting = 0x11;

std::string todayIso() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

class ShiftOperationsTest : public FiscalOperationTest {
 protected:
  OperationExecutionResult openShift(const std::string& attributes = "") {
    return run(operations::kOpenShift, "OpenShiftRequest", attributes);
  }
  OperationExecutionResult closeShift(const std::string& attributes = "") {
    return run(operations::kCloseShift, "CloseShiftRequest", attributes);
  }
  void setShiftOpen(bool open) {
    changeRegister([open](EmulatorState& state) { state.model.shiftOpen = open; });
  }
  // Shift 7 open, 120 checks of which 15 in the shift, 1234.50 in the drawer, documents
  // counted 3 and 4, two documents not yet sent from number 31: the register the status
  // read after a close answers from.
  void openShiftWithItsCounters() {
    setShiftOpen(true);
    changeRegister([](EmulatorState& state) {
      state.model.shiftNumber = 7;
      state.model.checkNumber = 120;
      state.model.shiftCheckNumber = 15;
      state.model.cashInDrawer = 1234.5;
      state.statusInfo.documentCounters = {"3", "4"};
      state.fnStorage.unsentDocuments = 2;
      state.fnStorage.firstUnsentDocument = 31;
    });
  }
  // The commands after the first one with this code.
  std::vector<Sent> sentAfter(int command) const {
    const std::vector<Sent> all = sent();
    const int at = positionOf(command);
    if (at < 0) return {};
    return std::vector<Sent>(all.begin() + at + 1, all.end());
  }
};

TEST_F(ShiftOperationsTest, OpensWithTheClockSetTheTableBitAndTheShiftReadBack) {
  changeSession([](DeviceSession& s) { s.syncDateTimeEnabled = false; });
  setFirmware("665.4.42");
  changeRegister([](EmulatorState& state) {
    state.clockOffsetSeconds = 490;
    state.model.shiftNumber = 41;
    state.statusInfo.fnWarnings = 4;
    state.statusInfo.fnValidityDate = "310130";
  });

  const OperationExecutionResult result = openShift(
      "cashierName=\"Иванова И.И.\" saleAddress=\"г. Тула, ул. Ленина, 1\" "
      "saleLocation=\"Магазин №1\" timeSynchronization=\"true\" printRequired=\"false\"");
  ASSERT_TRUE(result.ok) << result.message;

  const std::map<std::string, std::string> out = outputParameters(result.output);
  EXPECT_EQ(7U, out.size()) << result.output;
  EXPECT_EQ("42", out.at("ShiftNumber"));
  EXPECT_EQ("2", out.at("ShiftState"));
  EXPECT_EQ(todayIso(), out.at("DateTime").substr(0, 10)) << out.at("DateTime");
  EXPECT_EQ(19U, out.at("DateTime").size());
  EXPECT_EQ("false", out.at("FNError"));
  EXPECT_EQ("true", out.at("FNOverflow"));
  EXPECT_EQ("false", out.at("FNFail"));
  EXPECT_EQ("2030-01-31T00:00:00", out.at("FNValidityDate"));

  // Clock and table 8 before the shift command, the cashier name as given.
  ASSERT_NO_FATAL_FAILURE(expectClockSetAndTableBitWrittenBeforeOpenShift());
  EXPECT_EQ((std::vector<Sent>{{kCmdOpenShift,
                                {toCp866("Иванова И.И."), toCp866("г. Тула, ул. Ленина, 1"),
                                 toCp866("Магазин №1"), ""}}}),
            sent({kCmdOpenShift}));
  // The read-back, then the receipt-tape bit put back.
  EXPECT_EQ((std::vector<Sent>{{kCmdFnData, {"6"}},
                               {kCmdRegisterData, {"5"}},
                               {kCmdFnData, {"2"}},
                               {kCmdRegisterData, {"14"}},
                               {kCmdReadSetting, {"1", "0"}},
                               {kCmdWriteSetting, {"1", "0", std::to_string(kMaskPrinted)}}}),
            sentAfter(kCmdOpenShift));

  const EmulatorState state = registerState();
  EXPECT_TRUE(state.model.shiftOpen);
  EXPECT_LE(std::llabs(state.clockOffsetSeconds), 2);
  EXPECT_EQ("8", state.settings.at({8, 0}));
  const std::vector<int> masks = emulator_.printMaskHistory();
  ASSERT_GE(masks.size(), 2U);
  EXPECT_EQ((std::vector<int>{kMaskSuppressed, kMaskPrinted}),
            std::vector<int>(masks.end() - 2, masks.end()));
  expectReadyWithoutOperation();
}

TEST_F(ShiftOperationsTest, ClockDriftInAnOpenShiftRefusesBeforeTheShiftCommand) {
  changeSession([](DeviceSession& s) { s.syncDateTimeEnabled = false; });
  setShiftOpen(true);
  changeRegister([](EmulatorState& state) { state.clockOffsetSeconds = -490; });
  const OperationExecutionResult result = openShift("timeSynchronization=\"true\"");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(OperationErrorLayer::kCore, result.layer);
  EXPECT_EQ(2017, result.code);
  EXPECT_EQ("Слишком большое расхождение времени", result.message);
  EXPECT_EQ(0, timesSent(kCmdOpenShift));
  EXPECT_EQ(0, timesSent(kCmdSetClock));
  EXPECT_EQ(2017, session().lastErrorCode);
  expectReadyWithoutOperation();

  // Without the request asking, the session's setting (off) decides: no clock step.
  setShiftOpen(false);
  emulator_.clearRecords();
  ASSERT_TRUE(openShift().ok);
  EXPECT_EQ(0, timesSent(kCmdSetClock));
  EXPECT_EQ(-490, registerState().clockOffsetSeconds);
}

TEST_F(ShiftOperationsTest, TableEightBitOnlyForFirmwareThatNeedsIt) {
  struct Case {
    const char* firmware;  // empty: the register information is not loaded
    const char* cellBefore;
    int reads;
    int writes;
  };
  const Case cases[] = {
      {"665.4.42", "0", 1, 1},  {"565.1.42", "0", 1, 1},
      {"665.4.41", "0", 1, 1},  // at least 565.1.42 in the comparison
      {"565.1.41", "0", 0, 0},  {"", "0", 0, 0},
      {"665.4.42", "8", 1, 0},  // already set: read only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.firmware) + " cell " + c.cellBefore);
    setFirmware(c.firmware);
    const std::string cell = c.cellBefore;
    changeRegister([&cell](EmulatorState& state) {
      state.model.shiftOpen = false;
      state.settings[{8, 0}] = cell;
    });
    emulator_.clearRecords();
    const OperationExecutionResult result = openShift();
    ASSERT_TRUE(result.ok) << result.message;
    int reads = 0;
    for (const Sent& one : sent({kCmdReadSetting})) reads += one.fields.at(0) == "8" ? 1 : 0;
    EXPECT_EQ(c.reads, reads);
    EXPECT_EQ(c.writes, static_cast<int>(positionOf(kCmdWriteSetting, "8") >= 0 ? 1 : 0));
    EXPECT_EQ(cell == "8" || c.writes == 1 ? "8" : "0", registerState().settings.at({8, 0}));
  }
}

// The shift commands run under a deadline and I/O time-out of the session's time-out, at least
// 10 s; a register that answers after the session's time-out but within 10 s is heard.
TEST_F(ShiftOperationsTest, TimeOutOfAtLeastTenSecondsForBothShiftCommands) {
  struct Case {
    int sessionMs;
    int expectedMs;
  };
  for (const Case& c : {Case{3000, 10000}, Case{20000, 20000}, Case{0, 10000}}) {
    SCOPED_TRACE(c.sessionMs);
    changeSession([&c](DeviceSession& s) { s.timeoutMs = c.sessionMs; });
    for (bool opening : {true, false}) {
      log_->overrideHistory.clear();
      const int deadlinesBefore = log_->deadlinesSet;
      const OperationExecutionResult result = opening ? openShift() : closeShift();
      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_EQ(std::vector<int>{c.expectedMs}, log_->overrideHistory);
      EXPECT_EQ(deadlinesBefore + 1, log_->deadlinesSet);
      EXPECT_EQ(-1, log_->overrideMs);  // cleared
      EXPECT_FALSE(log_->deadlineActive);
    }
  }

  changeSession([](DeviceSession& s) { s.timeoutMs = 1500; });
  emulator_.clearRecords();
  emulator_.addFault(FaultRule::on(kCmdOpenShift).delay(2500));
  const OperationExecutionResult late = openShift();
  ASSERT_TRUE(late.ok) << late.message;
  EXPECT_EQ(1, timesSent(kCmdOpenShift));
  // The reply itself was read: no status read settled the outcome.
  const std::vector<Sent> after = sentAfter(kCmdOpenShift);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ((Sent{kCmdFnData, {"6"}}), after.front());
  EXPECT_TRUE(registerState().model.shiftOpen);
}

TEST_F(ShiftOperationsTest, OpensWithoutAUsableFiscalStorageAndReadsNothingBack) {
  changeRegister([](EmulatorState& state) { state.model.fnPhase = FnPhase::kNotRegistered; });
  const OperationExecutionResult result = openShift("cashierName=\"Кассир\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(1, timesSent(kCmdOpenShift));
  EXPECT_TRUE(sentAfter(kCmdOpenShift).empty());
  EXPECT_EQ((std::map<std::string, std::string>{{"ShiftNumber", "0"},
                                                {"DateTime", ""},
                                                {"ShiftState", "1"},
                                                {"FNError", "false"},
                                                {"FNOverflow", "false"},
                                                {"FNFail", "false"},
                                                {"FNValidityDate", ""}}),
            outputParameters(result.output));
}

TEST_F(ShiftOperationsTest, ReadBackFormsOfTheShiftAndClockReplies) {
  struct Case {
    std::vector<std::string> shiftReply;
    std::vector<std::string> clockReply;
    const char* shiftNumber;
    const char* shiftState;
    const char* dateTime;
  };
  const Case cases[] = {
      {{"6"}, {"5", "150324", "093005"}, "1", "1", "2024-03-15T09:30:05"},
      {{"6", "5", "1", "3"}, {"5", "150324"}, "5", "2", "2024-03-15T00:00:00"},
      {{"6", "x", "2"}, {"5"}, "1", "1", ""},
      {{"9", "1"}, {"150324", "093005"}, "9", "2", "2024-03-15T09:30:05"},  // without echoes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shiftNumber + std::string("/") + c.dateTime);
    setShiftOpen(false);
    emulator_.clearFaults();
    emulator_.addFault(FaultRule::on(kCmdFnData).sub("6").replyWith(c.shiftReply));
    emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("5").replyWith(c.clockReply));
    const OperationExecutionResult result = openShift();
    ASSERT_TRUE(result.ok) << result.message;
    const std::map<std::string, std::string> out = outputParameters(result.output);
    EXPECT_EQ(c.shiftNumber, out.at("ShiftNumber"));
    EXPECT_EQ(c.shiftState, out.at("ShiftState"));
    EXPECT_EQ(c.dateTime, out.at("DateTime"));
  }
}

// The shift is open on the register whatever read after 0x23 fails: the answer says it was
// opened, with the fields of the replies read before the failure and the fields of the others
// left as a register without a readable fiscal storage gives them; nothing is read after the
// failure, and the receipt-tape bit is back.
TEST_F(ShiftOperationsTest, FailedReadBackAfterTheShiftOpenedAnswersOpenedWithWhatWasRead) {
  struct Case {
    int command;
    const char* sub;
    const char* shiftNumber;
    const char* shiftState;
    bool dateTime;
    const char* validity;
  };
  const Case cases[] = {
      {kCmdFnData, "6", "0", "1", false, ""},
      {kCmdRegisterData, "5", "5", "2", false, ""},
      {kCmdFnData, "2", "5", "2", true, ""},
      {kCmdRegisterData, "14", "5", "2", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + "/" + c.sub);
    changeRegister([](EmulatorState& state) {
      state.model.shiftOpen = false;
      state.model.shiftNumber = 4;
    });
    emulator_.clearFaults();
    emulator_.clearRecords();
    emulator_.addFault(FaultRule::on(static_cast<std::uint8_t>(c.command))
                           .sub(c.sub)
                           .every()
                           .deviceError("01"));
    const OperationExecutionResult result = openShift("printRequired=\"false\"");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(registerState().model.shiftOpen);
    EXPECT_EQ(5, registerState().model.shiftNumber);
    const std::map<std::string, std::string> out = outputParameters(result.output);
    EXPECT_EQ(c.shiftNumber, out.at("ShiftNumber"));
    EXPECT_EQ(c.shiftState, out.at("ShiftState"));
    EXPECT_EQ(c.dateTime ? todayIso() : "", out.at("DateTime").substr(0, 10));
    EXPECT_EQ(c.validity, out.at("FNValidityDate"));
    EXPECT_EQ("false", out.at("FNFail"));
    // Nothing read after the failed read but the receipt-tape bit put back.
    const std::vector<Sent> after = sentAfter(kCmdOpenShift);
    int failedAt = -1;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i].command == c.command && after[i].fields.at(0) == c.sub) {
        failedAt = static_cast<int>(i);
        break;
      }
    }
    ASSERT_GE(failedAt, 0);
    for (std::size_t i = static_cast<std::size_t>(failedAt); i < after.size(); ++i) {
      if (after[i].command != kCmdFnData && after[i].command != kCmdRegisterData) continue;
      EXPECT_EQ(c.command, after[i].command);
      EXPECT_EQ(c.sub, after[i].fields.at(0));
    }
    EXPECT_EQ(kMaskPrinted, emulator_.printMaskHistory().back());
    EXPECT_EQ(kMaskPrinted, std::stoi(registerState().settings.at({1, 0})));
    expectReadyWithoutOperation();
  }
}

// The shift is closed on the register when the status read after 0x21 fails: the answer says
// it was closed, with what the reads before the failure gave; the fields of the reads not
// made keep the values a missing field gives.
TEST_F(ShiftOperationsTest, FailedStatusReadAfterTheShiftClosedAnswersClosedWithWhatWasRead) {
  openShiftWithItsCounters();
  // The ninth read of the status, the cash balance.
  emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("7").every().deviceError("01"));
  const OperationExecutionResult result = closeShift("printRequired=\"false\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(registerState().model.shiftOpen);
  // Nothing read after the failed read.
  EXPECT_EQ((Sent{kCmdRegisterData, {"7"}}), sent({kCmdRegisterData, kCmdFnData}).back());
  const std::map<std::string, std::string> out = outputParameters(result.output);
  EXPECT_EQ("7", out.at("ShiftNumber"));
  EXPECT_EQ("120", out.at("CheckNumber"));
  EXPECT_EQ("15", out.at("ShiftClosingCheckNumber"));
  EXPECT_EQ("1", out.at("ShiftState"));
  EXPECT_EQ("7", out.at("DocumentsCounter"));
  EXPECT_DOUBLE_EQ(0, amountOf(out.at("CashBalance")));
  EXPECT_EQ("0", out.at("BacklogDocumentsCounter"));
  EXPECT_EQ("0", out.at("BacklogDocumentFirstNumber"));
  EXPECT_EQ("", out.at("FNValidityDate"));
  EXPECT_EQ(kMaskPrinted, std::stoi(registerState().settings.at({1, 0})));
  expectReadyWithoutOperation();
}

TEST_F(ShiftOperationsTest, ClosesAndAnswersWithTheStatusRead) {
  openShiftWithItsCounters();
  changeRegister([](EmulatorState& state) {
    state.statusInfo.counters[0] = {12, 3400.25, 1, 10.5};
    state.statusInfo.counters[3] = {2, 99.99, 0, 0.0};
  });
  const OperationExecutionResult result = closeShift(
      "cashierName=\"Петров П.П.\" cashierInn=\"123456789047\" saleAddress=\"Адрес\" "
      "saleLocation=\"Место\"");
  ASSERT_TRUE(result.ok) << result.message;

  EXPECT_EQ((std::vector<Sent>{{kCmdCloseShift,
                                {toCp866("123456789047&Петров П.П."), "0", toCp866("Адрес"),
                                 toCp866("Место")}}}),
            sent({kCmdCloseShift}));
  EXPECT_FALSE(registerState().model.shiftOpen);

  std::map<std::string, std::string> out = outputParameters(result.output);
  EXPECT_EQ("7", out.at("ShiftNumber"));
  EXPECT_EQ("120", out.at("CheckNumber"));
  EXPECT_EQ("15", out.at("ShiftClosingCheckNumber"));
  EXPECT_EQ("1", out.at("ShiftState"));
  EXPECT_EQ(todayIso(), out.at("DateTime").substr(0, 10));
  EXPECT_EQ("7", out.at("DocumentsCounter"));
  EXPECT_DOUBLE_EQ(1234.5, amountOf(out.at("CashBalance")));
  EXPECT_EQ("2", out.at("BacklogDocumentsCounter"));
  EXPECT_EQ("31", out.at("BacklogDocumentFirstNumber"));
  EXPECT_EQ("false", out.at("FNError"));
  EXPECT_EQ("2030-01-31T00:00:00", out.at("FNValidityDate"));
  const std::map<std::string, std::string> type1 =
      outputParameters(result.output, "CountersOperationType1");
  EXPECT_EQ("12", type1.at("CheckCount"));
  EXPECT_DOUBLE_EQ(3400.25, amountOf(type1.at("TotalChecksAmount")));
  EXPECT_EQ("1", type1.at("CorrectionCheckCount"));
  EXPECT_DOUBLE_EQ(10.5, amountOf(type1.at("TotalCorrectionChecksAmount")));
  const std::map<std::string, std::string> type4 =
      outputParameters(result.output, "CountersOperationType4");
  EXPECT_EQ("2", type4.at("CheckCount"));
  EXPECT_DOUBLE_EQ(99.99, amountOf(type4.at("TotalChecksAmount")));
  EXPECT_EQ("0", outputParameters(result.output, "CountersOperationType2").at("CheckCount"));
  expectReadyWithoutOperation();
}

TEST_F(ShiftOperationsTest, CloseShiftCashierRule) {
  struct Case {
    const char* name;
    const char* inn;
    bool accepted;
    std::string operatorField;
  };
  const Case cases[] = {
      {"Петров", "1234567894", false, ""},    // ten digits
      {"Петров", "12345678904a", false, ""},  // a letter
      {"", "", true, ""},                     // no default name
      {"Петров", "", true, toCp866("Петров")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inn);
    setShiftOpen(true);
    emulator_.clearRecords();
    changeSession([](DeviceSession& s) { s.lastErrorCode = 0; });
    const OperationExecutionResult result = closeShift(std::string("cashierName=\"") + c.name +
                                                       "\" cashierInn=\"" + c.inn + "\"");
    if (!c.accepted) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(2033, result.code);
      EXPECT_EQ("Некорректный ИНН кассира", result.message);
      EXPECT_EQ(0, timesSent(kCmdCloseShift));
      EXPECT_EQ(0, session().lastErrorCode);  // not stored
      EXPECT_TRUE(registerState().model.shiftOpen);
    } else {
      ASSERT_TRUE(result.ok) << result.message;
      ASSERT_EQ(1U, sent({kCmdCloseShift}).size());
      EXPECT_EQ(c.operatorField, sent({kCmdCloseShift})[0].fields.at(0));
    }
    expectReadyWithoutOperation();
  }
}

// 0x23 and 0x21 are sent once. A lost reply is settled by the shift state read back: a shift
// that moved is a success, one that did not a failure; a refusal of the register is a plain
// failure with no status read after it.
TEST_F(ShiftOperationsTest, ShiftCommandsAreSentOnceAndALostReplyIsSettledByTheShiftState) {
  struct Case {
    const char* name;
    bool opening;
    bool executed;
  };
  const Case cases[] = {
      {"open, carried out", true, true},
      {"open, not carried out", true, false},
      {"close, carried out", false, true},
      {"close, not carried out", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setShiftOpen(!c.opening);
    emulator_.clearFaults();
    emulator_.clearRecords();
    const int command = c.opening ? kCmdOpenShift : kCmdCloseShift;
    FaultRule rule = FaultRule::on(static_cast<std::uint8_t>(command));
    rule.connectionFault(ConnectionFault::kCloseAfterRequest);
    if (!c.executed) rule.notExecuted();
    emulator_.addFault(rule);
    const OperationExecutionResult result = c.opening ? openShift() : closeShift();
    EXPECT_EQ(c.executed, result.ok) << result.message;
    // A command carried out is a success; one that was not fails with its lost reply's kind.
    EXPECT_EQ(c.executed, result.failureKind == FailureKind::kNone) << result.message;
    EXPECT_EQ(!c.executed, isLostReply(result.failureKind)) << result.message;
    EXPECT_EQ(1, timesSent(static_cast<std::uint8_t>(command)));
    EXPECT_EQ(c.executed == c.opening, registerState().model.shiftOpen);
    // The status was read back right after the lost reply.
    const std::vector<Sent> after = sentAfter(command);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(kCmdStatus, after.front().command);
    if (c.executed) {
      const std::map<std::string, std::string> out = outputParameters(result.output);
      EXPECT_EQ(c.opening ? "2" : "1", out.at("ShiftState"));
    } else {
      EXPECT_EQ(3006, result.code);
      EXPECT_EQ(std::string::npos, result.message.find(kMayHaveHappened)) << result.message;
      EXPECT_EQ(3006, session().lastErrorCode);
    }
    expectReadyWithoutOperation();
  }

  // Refused by the register (a shift open twice in strict mode).
  emulator_.clearFaults();
  changeRegister([](EmulatorState& state) {
    state.model.strict = true;
    state.model.shiftOpen = true;
  });
  emulator_.clearRecords();
  const OperationExecutionResult refused = openShift();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(3006, refused.code);
  EXPECT_EQ(FailureKind::kRefusedByRegister, refused.failureKind);
  EXPECT_EQ(std::string::npos, refused.message.find(kMayHaveHappened)) << refused.message;
  EXPECT_EQ(1, timesSent(kCmdOpenShift));
  for (const Sent& one : sentAfter(kCmdOpenShift)) EXPECT_NE(kCmdStatus, one.command);
}

TEST_F(ShiftOperationsTest, UnreadableStateAfterALostShiftReplySaysItMayHaveHappened) {
  for (bool opening : {true, false}) {
    SCOPED_TRACE(opening ? "open" : "close");
    setShiftOpen(!opening);
    emulator_.clearFaults();
    emulator_.clearRecords();
    const auto command = static_cast<std::uint8_t>(opening ? kCmdOpenShift : kCmdCloseShift);
    // The link lost in the round before comes back first; then no new link is let in.
    ASSERT_TRUE(run(operations::kGetCurrentStatus, "GetCurrentStatusRequest").ok);
    ASSERT_TRUE(emulator_.setListening(false, &error_)) << error_;
    emulator_.addFault(
        FaultRule::on(command).connectionFault(ConnectionFault::kCloseAfterRequest));
    const OperationExecutionResult result = opening ? openShift() : closeShift();
    ASSERT_TRUE(emulator_.setListening(true, &error_)) << error_;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    EXPECT_EQ(FailureKind::kOutcomeUnknown, result.failureKind);
    EXPECT_NE(std::string::npos, result.message.find(kMayHaveHappened)) << result.message;
    EXPECT_EQ(1, timesSent(command));
    EXPECT_EQ(opening, registerState().model.shiftOpen);
    EXPECT_EQ(result.message, session().lastErrorText);
    expectReadyWithoutOperation();
  }
}

}  // namespace
}  // namespace zr24_driver_test
