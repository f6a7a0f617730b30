// A working day through the dispatcher against the register emulator, one operation after the
// other on the same session: the shift opened with the register's clock drifted and the
// table-8 bit missing, an X-report, a cash-in and a cash-out, the settlements report and the
// shift closed. Each step is checked on the wire, in the register's state and in its output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/dispatch_test_support.h"

namespace zr24_driver_test {
namespace {

constexpr int kCmdXReport = 0x20;
constexpr int kCmdOpenDocument = 0x30;
constexpr int kCmdCloseDocument = 0x31;
constexpr int kCmdCancelDocument = 0x32;
constexpr int kCmdAmount = 0x48;

class DayScenarioTest : public FiscalOperationTest {
 protected:
  // Also no error left from the step before.
  void expectReadyWithoutOperation() {
    FiscalOperationTest::expectReadyWithoutOperation();
    EXPECT_EQ(0, session().lastErrorCode);
  }
  // The document-changing commands of one step, in the order the register received them.
  std::vector<int> documentCommands() const {
    std::vector<int> commands;
    for (const Sent& one : sent()) {
      switch (one.command) {
        case kCmdXReport: case kCmdCloseShift: case kCmdOpenShift: case kCmdOpenDocument:
        case kCmdCloseDocument: case kCmdCancelDocument: case kCmdAmount:
        case kCmdSettlementsReport:
          commands.push_back(one.command);
          break;
        default:
          break;
      }
    }
    return commands;
  }
};

TEST_F(DayScenarioTest, OpenShiftXReportCashInAndOutSettlementsReportCloseShift) {
  // Firmware that wants the table-8 bit, the bit not yet set, the clock eight minutes off.
  changeSession([](DeviceSession& s) { s.syncDateTimeEnabled = false; });
  setFirmware("665.4.42");
  changeRegister([](EmulatorState& state) {
    state.clockOffsetSeconds = 490;
    state.settings[{8, 0}] = "0";
    state.model.shiftOpen = false;
    state.model.shiftNumber = 41;
    state.model.cashInDrawer = 200;
  });

  // Open the shift.
  emulator_.clearRecords();
  const OperationExecutionResult opened =
      run(operations::kOpenShift, "OpenShiftRequest",
          "cashierName=\"Иванова И.И.\" saleAddress=\"г. Тула\" saleLocation=\"Зал\" "
          "timeSynchronization=\"true\"");
  ASSERT_TRUE(opened.ok) << opened.message;
  ASSERT_NO_FATAL_FAILURE(expectClockSetAndTableBitWrittenBeforeOpenShift());
  EXPECT_EQ((std::vector<Sent>{{kCmdOpenShift,
                                {toCp866("Иванова И.И."), toCp866("г. Тула"), toCp866("Зал"),
                                 ""}}}),
            sent({kCmdOpenShift}));
  EXPECT_EQ(std::vector<int>{kCmdOpenShift}, documentCommands());
  {
    const EmulatorState state = registerState();
    EXPECT_TRUE(state.model.shiftOpen);
    EXPECT_EQ(42, state.model.shiftNumber);
    EXPECT_LE(std::llabs(state.clockOffsetSeconds), 2);
    EXPECT_EQ("8", state.settings.at({8, 0}));
  }
  std::map<std::string, std::string> out = outputParameters(opened.output);
  EXPECT_EQ("42", out.at("ShiftNumber"));
  EXPECT_EQ("2", out.at("ShiftState"));
  EXPECT_EQ("false", out.at("FNError"));
  EXPECT_EQ("false", out.at("FNFail"));
  expectReadyWithoutOperation();

  // X-report.
  emulator_.clearRecords();
  const OperationExecutionResult xReport = run(operations::kPrintXReport, "PrintXReportRequest",
                                               "cashierName=\"Иванова И.И.\"");
  ASSERT_TRUE(xReport.ok) << xReport.message;
  EXPECT_EQ("", xReport.output);
  EXPECT_EQ((std::vector<Sent>{{kCmdXReport, {toCp866("Иванова И.И.")}}}), sent({kCmdXReport}));
  EXPECT_EQ(std::vector<int>{kCmdXReport}, documentCommands());
  EXPECT_EQ(1, registerState().model.xReports);
  expectReadyWithoutOperation();

  // Cash in, then cash out: the balance read first, each command once, no cancel.
  const struct {
    const char* amount;
    int documentType;
    const char* wireAmount;
    double drawerAfter;
  } cash[] = {{"1000.50", 4, "1000.5", 1200.50}, {"-300", 5, "300", 900.50}};
  std::size_t documents = registerState().model.closedDocuments.size();
  for (const auto& c : cash) {
    SCOPED_TRACE(c.amount);
    emulator_.clearRecords();
    const OperationExecutionResult result =
        run(operations::kCashInOutcome, "CashInOutcomeRequest",
            std::string("amount=\"") + c.amount + "\" cashierName=\"Иванова И.И.\"");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ("", result.output);
    EXPECT_EQ((std::vector<int>{kCmdOpenDocument, kCmdAmount, kCmdCloseDocument}),
              documentCommands());
    ASSERT_FALSE(sent({kCmdRegisterData}).empty());
    EXPECT_EQ((Sent{kCmdRegisterData, {"7"}}), sent({kCmdRegisterData}).front());
    EXPECT_LT(positionOf(kCmdRegisterData, "7"), positionOf(kCmdOpenDocument));
    const Sent open = sent({kCmdOpenDocument}).at(0);
    EXPECT_EQ(std::to_string(c.documentType), open.fields.at(0));
    EXPECT_EQ(toCp866("Иванова И.И."), open.fields.at(2));
    EXPECT_EQ(c.wireAmount, sent({kCmdAmount}).at(0).fields.at(1));
    const EmulatorState state = registerState();
    ASSERT_EQ(++documents, state.model.closedDocuments.size());
    EXPECT_EQ(c.documentType, state.model.closedDocuments.back().document.type);
    EXPECT_FALSE(state.model.document.has_value());
    EXPECT_NEAR(c.drawerAfter, state.model.cashInDrawer, 0.001);
    expectReadyWithoutOperation();
  }

  // Settlements report: sent once, the status read after it sees the day's cash.
  emulator_.clearRecords();
  const OperationExecutionResult report =
      run(operations::kReportCurrentStatusOfSettlements, "ReportCurrentStatusRequest",
          "cashierName=\"Иванова И.И.\" saleAddress=\"г. Тула\" saleLocation=\"Зал\"");
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_EQ((std::vector<Sent>{{kCmdSettlementsReport,
                                {toCp866("Иванова И.И."), toCp866("г. Тула"), toCp866("Зал")}}}),
            sent({kCmdSettlementsReport}));
  EXPECT_EQ(std::vector<int>{kCmdSettlementsReport}, documentCommands());
  EXPECT_EQ(1, registerState().model.settlementReports);
  out = outputParameters(report.output);
  EXPECT_EQ("42", out.at("ShiftNumber"));
  EXPECT_EQ("2", out.at("ShiftState"));
  EXPECT_DOUBLE_EQ(900.5, amountOf(out.at("CashBalance")));
  expectReadyWithoutOperation();

  // Close the shift.
  emulator_.clearRecords();
  const OperationExecutionResult closed =
      run(operations::kCloseShift, "CloseShiftRequest",
          "cashierName=\"Иванова И.И.\" cashierInn=\"123456789047\" saleAddress=\"г. Тула\" "
          "saleLocation=\"Зал\"");
  ASSERT_TRUE(closed.ok) << closed.message;
  EXPECT_EQ((std::vector<Sent>{{kCmdCloseShift,
                                {toCp866("123456789047&Иванова И.И."), "0", toCp866("г. Тула"),
                                 toCp866("Зал")}}}),
            sent({kCmdCloseShift}));
  EXPECT_EQ(std::vector<int>{kCmdCloseShift}, documentCommands());
  {
    const EmulatorState state = registerState();
    EXPECT_FALSE(state.model.shiftOpen);
    EXPECT_EQ(42, state.model.shiftNumber);
    EXPECT_EQ(1, state.model.xReports);
    EXPECT_EQ(1, state.model.settlementReports);
    EXPECT_NEAR(900.5, state.model.cashInDrawer, 0.001);
  }
  out = outputParameters(closed.output);
  EXPECT_EQ("42", out.at("ShiftNumber"));
  EXPECT_EQ("1", out.at("ShiftState"));
  EXPECT_DOUBLE_EQ(900.5, amountOf(out.at("CashBalance")));
  EXPECT_EQ("false", out.at("FNError"));
  expectReadyWithoutOperation();
}

}  // namespace
}  // namespace zr24_driver_test
