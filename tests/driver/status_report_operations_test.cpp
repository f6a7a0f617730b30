// GetCurrentStatus and ReportCurrentStatusOfSettlements through the dispatcher against the
// register emulator: the twelve reads with a usable fiscal storage and the two without, the
// output document field by field (under a comma-decimal locale), the warning flags, a failing
// ninth read leaving nothing partial, and the report: cashier and cached address defaults,
// the receipt-tape bit, 0x59 sent once with a lost reply settled by the fiscal storage's
// document number.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/test_main/process_locale.h"
#include "tests/driver/dispatch_test_support.h"

namespace zr24_driver_test {
namespace {

using zr24_contracts::dto::GetCurrentStatusRequestDto;
using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::FnPhase;

constexpr int kCmdDocumentCounters = 0x01;

const std::vector<Sent> kFullRead = {
    {kCmdFnData, {"6"}},
    {kCmdFnData, {"3"}},
    {kCmdRegisterData, {"5"}},
    {kCmdDocumentCounters, {"7"}},
    {kCmdFnData, {"23", "0", "1"}},
    {kCmdFnData, {"23", "0", "2"}},
    {kCmdFnData, {"23", "0", "3"}},
    {kCmdFnData, {"23", "0", "4"}},
    {kCmdRegisterData, {"7"}},
    {kCmdFnData, {"7"}},
    {kCmdFnData, {"2"}},
    {kCmdRegisterData, {"14"}},
};
const std::vector<Sent> kReducedRead = {{kCmdDocumentCounters, {"7"}},
                                        {kCmdRegisterData, {"7"}}};

class StatusReportTest : public FiscalOperationTest {
 protected:
  OperationExecutionResult getStatus() {
    return run(operations::kGetCurrentStatus, "GetCurrentStatusRequest");
  }
  OperationExecutionResult report(const std::string& attributes = "") {
    return run(operations::kReportCurrentStatusOfSettlements, "ReportCurrentStatusRequest",
               attributes);
  }
  // The status reads among what was sent (the status preparation's 0x00 and clock left out).
  std::vector<Sent> statusReads() const {
    return sent({kCmdDocumentCounters, kCmdRegisterData, kCmdFnData});
  }
  void withoutFiscalStorage() {
    changeRegister([](EmulatorState& state) { state.model.fnPhase = FnPhase::kNotRegistered; });
  }
};

// The host may run the driver under a comma-decimal locale; money read from the replies
// must not depend on it.
TEST_F(StatusReportTest, FullReadSendsTheTwelveCommandsAndFillsEveryField) {
  zr24_test::ScopedProcessLocale locale("ru_RU.UTF-8");
  ASSERT_TRUE(locale.ok()) << locale.error();
  changeRegister([](EmulatorState& state) {
    state.model.shiftOpen = true;
    state.model.shiftNumber = 12;
    state.model.checkNumber = 345;
    state.model.shiftCheckNumber = 6;
    state.model.cashInDrawer = 98765.43;
    state.statusInfo.documentCounters = {"3", "x", "4"};
    state.statusInfo.fnWarnings = 133;
    state.statusInfo.fnValidityDate = "010727";
    state.statusInfo.counters[0] = {10, 1500.5, 1, 20.25};
    state.statusInfo.counters[1] = {2, 300.75, 0, 0.0};
    state.statusInfo.counters[2] = {0, 0.0, 3, 45.1};
    state.statusInfo.counters[3] = {4, 12.34, 0, 0.0};
  });
  emulator_.addFault(
      FaultRule::on(kCmdFnData).sub("7").replyWith({"7", "0", "3", "41", "150324", "093000"}));

  const OperationExecutionResult result = getStatus();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(kFullRead, statusReads());

  const std::map<std::string, std::string> out = outputParameters(result.output);
  EXPECT_EQ(14U, out.size()) << result.output;
  EXPECT_EQ("12", out.at("ShiftNumber"));
  EXPECT_EQ("345", out.at("CheckNumber"));
  EXPECT_EQ("6", out.at("ShiftClosingCheckNumber"));
  EXPECT_EQ(19U, out.at("DateTime").size()) << out.at("DateTime");
  EXPECT_EQ("2", out.at("ShiftState"));
  EXPECT_EQ("7", out.at("DocumentsCounter"));  // 3 + 4, "x" skipped
  EXPECT_DOUBLE_EQ(98765.43, amountOf(out.at("CashBalance")));
  EXPECT_EQ("3", out.at("BacklogDocumentsCounter"));
  EXPECT_EQ("41", out.at("BacklogDocumentFirstNumber"));
  EXPECT_EQ("2024-03-15T09:30:00", out.at("BacklogDocumentFirstDateTime"));
  EXPECT_EQ("true", out.at("FNError"));
  EXPECT_EQ("true", out.at("FNOverflow"));
  EXPECT_EQ("true", out.at("FNFail"));
  EXPECT_EQ("2027-07-01T00:00:00", out.at("FNValidityDate"));

  struct Row {
    const char* group;
    const char* checks;
    double total;
    const char* corrections;
    double correctionTotal;
  };
  const Row rows[] = {{"CountersOperationType1", "10", 1500.5, "1", 20.25},
                      {"CountersOperationType2", "2", 300.75, "0", 0.0},
                      {"CountersOperationType3", "0", 0.0, "3", 45.1},
                      {"CountersOperationType4", "4", 12.34, "0", 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.group);
    const std::map<std::string, std::string> counters = outputParameters(result.output, row.group);
    ASSERT_EQ(4U, counters.size());
    EXPECT_EQ(row.checks, counters.at("CheckCount"));
    EXPECT_DOUBLE_EQ(row.total, amountOf(counters.at("TotalChecksAmount")));
    EXPECT_EQ(row.corrections, counters.at("CorrectionCheckCount"));
    EXPECT_DOUBLE_EQ(row.correctionTotal, amountOf(counters.at("TotalCorrectionChecksAmount")));
  }
  // The status read touches neither the receipt-tape bit nor anything else.
  EXPECT_EQ(0, timesSent(kCmdWriteSetting));
  expectReadyWithoutOperation();
}

TEST_F(StatusReportTest, ReducedReadWithoutAUsableFiscalStorage) {
  withoutFiscalStorage();
  changeRegister([](EmulatorState& state) {
    state.model.shiftOpen = true;
    state.model.shiftNumber = 5;
    state.model.cashInDrawer = 10.5;
    state.statusInfo.documentCounters = {"5", "6"};
    state.statusInfo.fnWarnings = 133;
  });
  const OperationExecutionResult result = getStatus();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(kReducedRead, statusReads());
  std::map<std::string, std::string> out = outputParameters(result.output);
  EXPECT_DOUBLE_EQ(10.5, amountOf(out.at("CashBalance")));
  out.erase("CashBalance");
  EXPECT_EQ((std::map<std::string, std::string>{{"ShiftNumber", "0"},
                                                {"CheckNumber", "0"},
                                                {"ShiftClosingCheckNumber", "0"},
                                                {"DateTime", ""},
                                                {"ShiftState", "1"},
                                                {"DocumentsCounter", "11"},
                                                {"BacklogDocumentsCounter", "0"},
                                                {"BacklogDocumentFirstNumber", "0"},
                                                {"BacklogDocumentFirstDateTime", ""},
                                                {"FNError", "false"},
                                                {"FNOverflow", "false"},
                                                {"FNFail", "false"},
                                                {"FNValidityDate", ""}}),
            out);
  EXPECT_EQ("0", outputParameters(result.output, "CountersOperationType3").at("CheckCount"));

  // A cash reply with nothing after the echo gives 0.
  emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("7").replyWith({"7"}));
  const OperationExecutionResult empty = getStatus();
  ASSERT_TRUE(empty.ok) << empty.message;
  EXPECT_DOUBLE_EQ(0.0, amountOf(outputParameters(empty.output).at("CashBalance")));
}

TEST_F(StatusReportTest, WarningFlagsAndValidityDateFromTheirReplies) {
  struct Case {
    std::vector<std::string> warnings;
    std::vector<std::string> validity;
    const char* error;
    const char* overflow;
    const char* fail;
    const char* validityDate;
  };
  const Case cases[] = {
      {{"2", "0", "0", "133"}, {"14", "310130"}, "true", "true", "true", "2030-01-31T00:00:00"},
      {{"2", "0", "0", "2"}, {"14"}, "false", "false", "true", ""},
      {{"2", "0", "0", "4"}, {"14", "010727"}, "false", "true", "false", "2027-07-01T00:00:00"},
      {{"2", "0", "0", "128"}, {"14", "010727"}, "false", "false", "true", "2027-07-01T00:00:00"},
      {{"2", "0", "133"}, {"14", "x"}, "false", "false", "false", ""},  // two fields only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings.back());
    emulator_.clearFaults();
    emulator_.addFault(FaultRule::on(kCmdFnData).sub("2").replyWith(c.warnings));
    emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("14").replyWith(c.validity));
    const OperationExecutionResult result = getStatus();
    ASSERT_TRUE(result.ok) << result.message;
    const std::map<std::string, std::string> out = outputParameters(result.output);
    EXPECT_EQ(c.error, out.at("FNError"));
    EXPECT_EQ(c.overflow, out.at("FNOverflow"));
    EXPECT_EQ(c.fail, out.at("FNFail"));
    EXPECT_EQ(c.validityDate, out.at("FNValidityDate"));
  }
}

// The ninth read fails: the failure carries the protocol's text, nothing after it is sent, and
// no value read before it reaches the caller.
TEST_F(StatusReportTest, FailingNinthReadGivesNothingPartial) {
  changeRegister([](EmulatorState& state) {
    state.model.shiftOpen = true;
    state.model.shiftNumber = 12;
  });
  emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("7").every().deviceError("01"));
  const OperationExecutionResult result = getStatus();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("", result.output);
  EXPECT_FALSE(result.message.empty());
  // The ninth read was tried as often as the session allows, and nothing came after it.
  std::vector<Sent> expected(kFullRead.begin(), kFullRead.begin() + 9);
  for (int attempt = 1; attempt < session().retryCount; ++attempt) expected.push_back(kFullRead[8]);
  EXPECT_EQ(expected, statusReads());
  EXPECT_EQ(3006, session().lastErrorCode);
  EXPECT_EQ(result.message, session().lastErrorText);
  expectReadyWithoutOperation();

  GetCurrentStatusRequestDto request;
  request.deviceId = deviceId_;
  const auto direct = core_.getCurrentStatus(request);
  EXPECT_FALSE(direct.ok);
  EXPECT_EQ(0, direct.data.shiftNumber);
  EXPECT_EQ(0, direct.data.shiftState);
  EXPECT_EQ("", direct.data.dateTime);
  EXPECT_EQ(0, direct.data.counters[0].checkCount);
}

TEST_F(StatusReportTest, ReportTakesTheDefaultCashierAndOnlyTheMissingCachedPlaces) {
  struct Case {
    const char* attributes;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"", {toCp866("Администратор"), toCp866("Кэш-адрес"), toCp866("Кэш-место")}},
      {"cashierName=\"Сидоров\" cashierInn=\"123456789047\" saleAddress=\"Свой адрес\"",
       {toCp866("123456789047&Сидоров"), toCp866("Свой адрес"), toCp866("Кэш-место")}},
      {"saleAddress=\"А\" saleLocation=\"М\"", {toCp866("Администратор"), toCp866("А"),
                                                toCp866("М")}},
  };
  changeSession([](DeviceSession& s) {
    s.kktInfo.saleAddress = "Кэш-адрес";
    s.kktInfo.saleLocation = "Кэш-место";
    s.kktInfo.loaded = true;
  });
  int reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    emulator_.clearRecords();
    const OperationExecutionResult result =
        report(std::string(c.attributes) + " printRequired=\"false\"");
    ASSERT_TRUE(result.ok) << result.message;
    ++reports;
    EXPECT_EQ((std::vector<Sent>{{kCmdSettlementsReport, c.fields}}),
              sent({kCmdSettlementsReport}));
    EXPECT_EQ(reports, registerState().model.settlementReports);
    // Not printed on the tape, and the bit put back before the status is read.
    const std::vector<Sent> writes = sent({kCmdWriteSetting});
    ASSERT_EQ(2U, writes.size());
    EXPECT_EQ(std::to_string(kMaskSuppressed), writes[0].fields.at(2));
    EXPECT_EQ(std::to_string(kMaskPrinted), writes[1].fields.at(2));
    const std::vector<Sent> all = sent();
    int lastWrite = -1;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].command == kCmdWriteSetting) lastWrite = static_cast<int>(i);
    }
    EXPECT_LT(positionOf(kCmdWriteSetting), positionOf(kCmdSettlementsReport));
    EXPECT_LT(positionOf(kCmdSettlementsReport), lastWrite);
    EXPECT_LT(lastWrite, positionOf(kCmdFnData, "6"));
    const std::vector<Sent> reads = statusReads();
    ASSERT_GE(reads.size(), kFullRead.size());
    EXPECT_EQ(kFullRead, std::vector<Sent>(reads.end() - 12, reads.end()));
    expectReadyWithoutOperation();
  }
}

TEST_F(StatusReportTest, ReportWithoutAUsableFiscalStorageSendsNoReport) {
  withoutFiscalStorage();
  const OperationExecutionResult result = report("printRequired=\"false\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0, timesSent(kCmdSettlementsReport));
  EXPECT_EQ(0, timesSent(kCmdFnData));
  // After the register information read for the missing address, the reduced status read.
  const std::vector<Sent> reads = statusReads();
  ASSERT_GE(reads.size(), 2U);
  EXPECT_EQ(kReducedRead, std::vector<Sent>(reads.end() - 2, reads.end()));
  EXPECT_EQ(1, timesSent(kCmdDocumentCounters));
  const std::vector<Sent> writes = sent({kCmdWriteSetting});
  ASSERT_EQ(2U, writes.size());
  EXPECT_EQ(std::to_string(kMaskSuppressed), writes[0].fields.at(2));
  EXPECT_EQ(std::to_string(kMaskPrinted), writes[1].fields.at(2));
  EXPECT_EQ("1", outputParameters(result.output).at("ShiftState"));
  EXPECT_EQ(0, registerState().model.settlementReports);
}

// Once 0x59 made the report, a status read that fails after it does not turn the answer into
// a failure: the report is answered as made, with the fields of the reads before the failure
// and the others as a missing field gives them. Without a usable fiscal storage no report is
// made, and a failed read is the failure.
TEST_F(StatusReportTest, FailedStatusReadAfterTheReportAnswersMadeWithWhatWasRead) {
  changeRegister([](EmulatorState& state) {
    state.model.shiftOpen = true;
    state.model.shiftNumber = 12;
    state.model.cashInDrawer = 300;
  });
  emulator_.addFault(FaultRule::on(kCmdRegisterData).sub("7").every().deviceError("01"));
  const OperationExecutionResult made = report("printRequired=\"false\"");
  ASSERT_TRUE(made.ok) << made.message;
  EXPECT_EQ(1, registerState().model.settlementReports);
  const std::map<std::string, std::string> out = outputParameters(made.output);
  EXPECT_EQ("12", out.at("ShiftNumber"));
  EXPECT_EQ("2", out.at("ShiftState"));
  EXPECT_DOUBLE_EQ(0, amountOf(out.at("CashBalance")));
  EXPECT_EQ("", out.at("FNValidityDate"));
  // Nothing read after the failed read.
  EXPECT_EQ(kFullRead[8], statusReads().back());
  expectReadyWithoutOperation();

  withoutFiscalStorage();
  const OperationExecutionResult none = report("printRequired=\"false\"");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(3006, none.code);
  EXPECT_EQ(1, registerState().model.settlementReports);
  expectReadyWithoutOperation();
}

TEST_F(StatusReportTest, ReportRefusesAnElevenDigitCashierInnBeforeAnything) {
  const OperationExecutionResult result = report("cashierInn=\"12345678901\"");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(2033, result.code);
  EXPECT_EQ("Некорректный ИНН кассира", result.message);
  EXPECT_EQ(0, timesSent(kCmdSettlementsReport));
  EXPECT_EQ(0, timesSent(kCmdWriteSetting));
  EXPECT_EQ(0, timesSent(kCmdFnData));
  EXPECT_EQ(0, session().lastErrorCode);
  expectReadyWithoutOperation();
}

// 0x59 is sent once; a lost reply is settled by the fiscal storage's document number read
// before and after it.
TEST_F(StatusReportTest, ReportIsSentOnceAndALostReplyIsSettledByTheDocumentNumber) {
  struct Case {
    const char* name;
    bool executed;
  };
  for (const Case& c : {Case{"carried out", true}, Case{"not carried out", false}}) {
    SCOPED_TRACE(c.name);
    emulator_.clearFaults();
    emulator_.clearRecords();
    const int reportsBefore = registerState().model.settlementReports;
    FaultRule rule = FaultRule::on(kCmdSettlementsReport);
    rule.connectionFault(ConnectionFault::kCloseAfterRequest);
    if (!c.executed) rule.notExecuted();
    emulator_.addFault(rule);
    const OperationExecutionResult result = report();
    EXPECT_EQ(c.executed, result.ok) << result.message;
    // A report made is a success; one not made fails with its lost reply's kind.
    EXPECT_EQ(c.executed, result.failureKind == FailureKind::kNone) << result.message;
    EXPECT_EQ(!c.executed, isLostReply(result.failureKind)) << result.message;
    EXPECT_EQ(1, timesSent(kCmdSettlementsReport));
    EXPECT_EQ(reportsBefore + (c.executed ? 1 : 0), registerState().model.settlementReports);
    const std::vector<Sent> fnReads = sent({kCmdFnData});
    ASSERT_GE(fnReads.size(), 2U);
    EXPECT_EQ((Sent{kCmdFnData, {"5"}}), fnReads[0]);
    EXPECT_EQ((Sent{kCmdFnData, {"5"}}), fnReads[1]);
    if (c.executed) {
      const std::vector<Sent> reads = statusReads();
      ASSERT_GE(reads.size(), kFullRead.size());
      EXPECT_EQ(kFullRead, std::vector<Sent>(reads.end() - 12, reads.end()));
    } else {
      EXPECT_EQ(3006, result.code);
      EXPECT_EQ(std::string::npos, result.message.find(kMayHaveHappened)) << result.message;
    }
    expectReadyWithoutOperation();
  }

  // A refusal of the register: plain failure, no number read after it.
  emulator_.clearFaults();
  emulator_.clearRecords();
  emulator_.addFault(FaultRule::on(kCmdSettlementsReport).deviceError("01"));
  const OperationExecutionResult refused = report();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(3006, refused.code);
  EXPECT_EQ(FailureKind::kRefusedByRegister, refused.failureKind);
  EXPECT_EQ(std::string::npos, refused.message.find(kMayHaveHappened));
  EXPECT_EQ(1U, sent({kCmdFnData}).size());

  // Nothing readable after the lost reply: the text says the report may have been made.
  emulator_.clearFaults();
  emulator_.clearRecords();
  ASSERT_TRUE(emulator_.setListening(false, &error_)) << error_;
  emulator_.addFault(FaultRule::on(kCmdSettlementsReport)
                         .connectionFault(ConnectionFault::kCloseAfterRequest));
  const OperationExecutionResult unknown = report();
  ASSERT_TRUE(emulator_.setListening(true, &error_)) << error_;
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(3006, unknown.code);
  EXPECT_EQ(FailureKind::kOutcomeUnknown, unknown.failureKind);
  EXPECT_NE(std::string::npos, unknown.message.find(kMayHaveHappened)) << unknown.message;
  EXPECT_EQ(1, timesSent(kCmdSettlementsReport));
  expectReadyWithoutOperation();
}

}  // namespace
}  // namespace zr24_driver_test
