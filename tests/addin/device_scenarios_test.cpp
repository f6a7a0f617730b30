// Device operations end to end through the test host, the add-in library and the driver core
// against the register emulator over loopback TCP: a working day, a check whose close reply is
// lost, a correction check, a text document, register data, fiscal storage registration, the
// cash drawer and a check copy.
// Each looks at the return value, the OUT documents, the last error and what the register got.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/addin_host/addin_host.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/device_model.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/check_test_support.h"

namespace {

using zr24_addin::tVariant;
using zr24_emulator::FaultRule;
using zr24_emulator::FfdProfile;
using zr24_emulator::RecordedRequest;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::toCp866;
using zr24_test::AddinHost;
using zr24_test::toU16;
using zr24_test::toU8;
using zr24_test::VariantArray;
using zr24_test::variantText;
using EmulatorState = zr24_emulator::DeviceState;

// The identifier the emulator reports; connect() asserts that the DeviceID equals it.
constexpr char kScenarioRegisterId[] = "ZR24ADDIN00000000023";
// Command codes as the emulator records them; sentOf and timesReceived count requests by these.
constexpr int kCmdXReport = 0x20;
constexpr int kCmdCloseShift = 0x21;
constexpr int kCmdOpenShift = 0x23;
constexpr int kCmdOpen = 0x30;
constexpr int kCmdClose = 0x31;
constexpr int kCmdCancel = 0x32;
constexpr int kCmdTextLine = 0x40;
constexpr int kCmdCashAmount = 0x48;
constexpr int kCmdSettlements = 0x59;
// Errors raised by the driver core start with this prefix; the tests check that find returns 0.
constexpr char16_t kCorePrefix[] = u"Ошибка ядра драйвера: ";

using zr24_test::parameter;

// The value of one attribute in a document; "<absent>" when it is not there.
std::string attribute(const std::string& document, const std::string& name) {
  // The leading space keeps a name from matching the end of another attribute: " Number=\"" does
  // not match inside " CheckNumber=\"". Only the first occurrence counts, and without a closing
  // quote substr takes the rest of the document.
  const std::string key = " " + name + "=\"";
  const std::size_t at = document.find(key);
  if (at == std::string::npos) return "<absent>";
  const std::size_t start = at + key.size();
  return document.substr(start, document.find('"', start) - start);
}

class DeviceScenarioTest : public ::testing::Test {
 protected:
  // Every test starts from a register prepared for checks with the FFD 1.2 profile; the last
  // argument is false here and true in the marking test, which prepares again.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emulator_.startTcp(&error)) << error;
    emulator_.setRegisterId(kScenarioRegisterId);
    emulator_.withState([](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
    });
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }

  // ASSERT inside this helper returns only from the helper. The records are cleared after the
  // connect, so tests see only their own requests.
  void connect(const std::string& extra = "") {
    VariantArray params(3);
    params.setString(1, u"KKT");
    params.setString(2, toU16("<Parameters>" + parameter("ConnectType", "1") +
                              parameter("TCP_Address", "127.0.0.1") +
                              parameter("TCP_Port", std::to_string(emulator_.port())) + extra +
                              "</Parameters>"));
    tVariant result{};
    ASSERT_TRUE(host_.callFunc(u"ConnectEquipment", params, &result));
    ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
    deviceId_ = variantText(params[0]);
    ASSERT_EQ(toU16(kScenarioRegisterId), deviceId_);
    emulator_.clearRecords();
  }

  std::u16string lastErrorText() {
    std::u16string text;
    host_.lastError(&text);
    return text;
  }

  // A method whose parameters are the DeviceID, then `inputs`, then `outs` OUT strings;
  // *out receives the OUT texts after the call.
  bool call(const char16_t* method, const std::vector<std::u16string>& inputs, int outs,
            std::vector<std::u16string>* out = nullptr) {
    // Example: CloseShift with one input and one OUT has three parameters, [0] the DeviceID, [1]
    // the cashier and [2] the OUT. The OUT slots are left unset before the call.
    VariantArray params(1 + inputs.size() + static_cast<std::size_t>(outs));
    params.setString(0, deviceId_);
    for (std::size_t i = 0; i < inputs.size(); ++i) params.setString(1 + i, inputs[i]);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(method, params, &result));
    EXPECT_EQ(zr24_addin::kVtBool, result.type);
    if (out != nullptr) {
      out->clear();
      for (int i = 0; i < outs; ++i) {
        out->push_back(variantText(params[1 + inputs.size() + static_cast<std::size_t>(i)]));
      }
    }
    return result.value.boolean;
  }

  // Both check methods share one layout: [0] the DeviceID, [1] whether the check is electronic,
  // [2] the package as UTF-16 and [3] the OUT document.
  bool check(bool correction, const zr24_check_test::CheckPlan& plan, std::u16string* out) {
    VariantArray params(4);
    params.setString(0, deviceId_);
    params.setBool(1, plan.electronically);
    params.setString(2, toU16(zr24_check_test::checkPackage(plan)));
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(correction ? u"ProcessCorrectionCheck" : u"ProcessCheck", params,
                               &result));
    if (out != nullptr) *out = variantText(params[3]);
    return result.value.boolean;
  }

  // The amount is signed. The register receives its absolute value, as AWorkingDay shows with 500
  // and −200 sent as "500" and "200".
  bool cash(double amount) {
    VariantArray params(3);
    params.setString(0, deviceId_);
    params.setString(1, u"<InputParameters><Parameters CashierName=\"Иванов\"/></InputParameters>");
    params.setDouble(2, amount);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"CashInOutcome", params, &result));
    return result.value.boolean;
  }

  // The requests come back in the order the emulator recorded them.
  std::vector<RecordedRequest> sentOf(int command) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : emulator_.requests()) {
      if (r.command == command) found.push_back(r);
    }
    return found;
  }
  // A copy of the state, so each call reads the state at that moment.
  EmulatorState state() const { return emulator_.stateSnapshot(); }

  RegisterEmulator emulator_;
  AddinHost host_;
  std::u16string deviceId_;
};

constexpr char16_t kCashier[] =
    u"<InputParameters><Parameters CashierName=\"Иванов И.И.\"/></InputParameters>";

TEST_F(DeviceScenarioTest, AWorkingDay) {
  // The test starts with the shift closed. syncStatusWords is called after each change to the
  // model, as in every test here that edits it.
  emulator_.withState([](EmulatorState& s) {
    s.model.shiftOpen = false;
    zr24_emulator::syncStatusWords(s);
  });
  connect();

  std::vector<std::u16string> out;
  ASSERT_TRUE(call(u"OpenShift", {kCashier}, 1, &out)) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  // ShiftState is "2" after opening and "1" after closing.
  EXPECT_EQ("2", attribute(toU8(out[0]), "ShiftState")) << toU8(out[0]);
  EXPECT_TRUE(state().model.shiftOpen);
  ASSERT_EQ(1u, sentOf(kCmdOpenShift).size());
  // The cashier's name reaches the register in CP866 as the first field of the open-shift command.
  EXPECT_EQ(toCp866("Иванов И.И."), sentOf(kCmdOpenShift)[0].fields.at(0));

  std::u16string checkOut;
  ASSERT_TRUE(check(false, zr24_check_test::saleOf(2), &checkOut)) << toU8(lastErrorText());
  ASSERT_EQ(1u, state().checks.journal.size());
  EXPECT_DOUBLE_EQ(21.0, state().checks.journal[0].total);
  // The first check of shift 2; its number is the fiscal document number (the shift's opening
  // was the storage's document before it), the number a copy is printed by.
  EXPECT_EQ(std::to_string(state().checks.journal[0].fnDocumentNumber),
            attribute(toU8(checkOut), "CheckNumber"))
      << toU8(checkOut);
  EXPECT_EQ("2", attribute(toU8(checkOut), "CheckNumber"));
  EXPECT_EQ("1", attribute(toU8(checkOut), "ShiftClosingCheckNumber"));
  EXPECT_EQ(std::to_string(state().model.shiftNumber), attribute(toU8(checkOut), "ShiftNumber"));

  emulator_.clearRecords();
  const double drawer = state().model.cashInDrawer;
  // A deposit and a withdrawal move the drawer by +300 in total.
  ASSERT_TRUE(cash(500)) << toU8(lastErrorText());
  ASSERT_TRUE(cash(-200)) << toU8(lastErrorText());
  EXPECT_NEAR(drawer + 300, state().model.cashInDrawer, 0.001);
  const std::vector<RecordedRequest> amounts = sentOf(kCmdCashAmount);
  ASSERT_EQ(2u, amounts.size());
  EXPECT_EQ("500", amounts[0].fields.at(1));
  EXPECT_EQ("200", amounts[1].fields.at(1));
  // Each cash operation opens its own document: the deposit with type field "4" and the withdrawal
  // with "5".
  EXPECT_EQ((std::vector<std::string>{"4", "5"}),
            (std::vector<std::string>{sentOf(kCmdOpen).at(0).fields.at(0),
                                      sentOf(kCmdOpen).at(1).fields.at(0)}));

  ASSERT_TRUE(call(u"PrintXReport", {kCashier}, 0)) << toU8(lastErrorText());
  EXPECT_EQ(1, state().model.xReports);
  EXPECT_EQ(1, emulator_.timesReceived(kCmdXReport));

  ASSERT_TRUE(call(u"ReportCurrentStatusOfSettlements", {kCashier}, 1, &out))
      << toU8(lastErrorText());
  EXPECT_EQ(1, emulator_.timesReceived(kCmdSettlements));
  EXPECT_EQ(1, state().model.settlementReports);
  // The settlements report returns its OUT as an OutputParameters document.
  EXPECT_NE(std::u16string::npos, out[0].find(u"OutputParameters")) << toU8(out[0]);

  ASSERT_TRUE(call(u"CloseShift", {kCashier}, 1, &out)) << toU8(lastErrorText());
  EXPECT_EQ(1, emulator_.timesReceived(kCmdCloseShift));
  EXPECT_FALSE(state().model.shiftOpen);
  EXPECT_EQ("1", attribute(toU8(out[0]), "ShiftState")) << toU8(out[0]);

  // Only one check and nothing cancelled all day.
  EXPECT_EQ(1u, state().checks.journal.size());
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));

  ASSERT_TRUE(call(u"DisconnectEquipment", {}, 0));
  EXPECT_EQ(0, host_.lastError(nullptr));
  // Gone: the next operation is refused by the core with its layer prefix.
  EXPECT_FALSE(call(u"PrintXReport", {kCashier}, 0));
  std::u16string text;
  EXPECT_NE(0, host_.lastError(&text));
  EXPECT_EQ(0u, text.find(kCorePrefix)) << toU8(text);
  EXPECT_EQ(1, state().model.xReports);
}

TEST_F(DeviceScenarioTest, ALostCloseReplyIsStillOneRegisteredCheckAndSuccess) {
  // A one-second timeout makes the silent reply expire quickly.
  connect(parameter("TimeoutRequest", "1"));
  // Only the first close gets no reply at all.
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).silent());
  std::u16string out;
  ASSERT_TRUE(check(false, zr24_check_test::saleOf(3), &out)) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  // The driver neither resends the close nor cancels: one close, one registered check, no open
  // document left behind, and a success.
  EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  ASSERT_EQ(1u, state().checks.journal.size());
  EXPECT_EQ("1", attribute(toU8(out), "CheckNumber")) << toU8(out);
  EXPECT_FALSE(state().model.document.has_value());
}

TEST_F(DeviceScenarioTest, AFailedCheckIsAFailureWithTheCoresErrorAndNoOut) {
  connect();
  // The register answers the first close with device error "01".
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).deviceError("01"));
  VariantArray params(4);
  params.setString(0, deviceId_);
  params.setBool(1, false);
  params.setString(2, toU16(zr24_check_test::checkPackage(zr24_check_test::saleOf(1))));
  params.setInt(3, 7);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"ProcessCheck", params, &result));
  EXPECT_FALSE(result.value.boolean);
  std::u16string text;
  EXPECT_NE(0, host_.lastError(&text));
  EXPECT_EQ(0u, text.find(kCorePrefix)) << toU8(text);
  // [3] keeps the integer 7 it was given, so nothing was written to the OUT on failure, and the
  // journal stays empty.
  EXPECT_EQ(zr24_addin::kVtI4, params[3].type);  // the OUT untouched
  EXPECT_TRUE(state().checks.journal.empty());
}

// 1C hands every document over as UTF-16, so the check package is UTF-8 here whatever
// encoding its declaration names; its Cyrillic texts reach the register as written.
TEST_F(DeviceScenarioTest, ACheckPackageIsUtf8WhateverItsDeclarationSays) {
  connect();
  for (const char* encoding : {"ISO-8859-1", "latin1", "windows-1251", "UTF-8"}) {
    SCOPED_TRACE(encoding);
    zr24_check_test::CheckPlan plan = zr24_check_test::saleOf(1);
    // A text line ahead of the sale; it must come out as the single printed line of the check.
    plan.positions.insert(plan.positions.begin(), zr24_check_test::text("Добро пожаловать"));
    VariantArray params(4);
    params.setString(0, deviceId_);
    params.setBool(1, false);
    params.setString(2, toU16(std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                              "\"?>" + zr24_check_test::checkPackage(plan)));
    tVariant result{};
    ASSERT_TRUE(host_.callFunc(u"ProcessCheck", params, &result));
    ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
    const EmulatorState after = state();
    // The journal keeps growing across the loop, so back() is this iteration's check.
    ASSERT_FALSE(after.checks.journal.empty());
    ASSERT_EQ(1u, after.checks.journal.back().printedLines.size());
    EXPECT_EQ(toCp866("Добро пожаловать"), after.checks.journal.back().printedLines[0]);
  }
}

TEST_F(DeviceScenarioTest, ACorrectionCheckOpensAsACorrection) {
  connect();
  zr24_check_test::CheckPlan plan = zr24_check_test::saleOf(1);
  // The cashier's INN and name go into the open command joined by "&".
  plan.parameters = {{"CashierName", "Петров"}, {"CashierINN", "123456789012"},
                     {"OperationType", "2"}, {"TaxationSystem", "0"}};
  plan.parameterChildren = zr24_check_test::element(
      "CorrectionData",
      {{"Type", "1"}, {"Description", "ошибка"}, {"Date", "2024-03-05"}, {"Number", "77"}});
  std::u16string out;
  ASSERT_TRUE(check(true, plan, &out)) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
  // A correction check opens with 0x58, not with the ordinary open command.
  const std::vector<RecordedRequest> opens = sentOf(0x58);
  ASSERT_EQ(1u, opens.size());
  EXPECT_EQ(toCp866("123456789012&Петров"), opens[0].fields.at(0));
  // The date "2024-03-05" is sent as DDMMYY: "050324".
  EXPECT_EQ("050324", opens[0].fields.at(7));
  EXPECT_EQ("77", opens[0].fields.at(8));
  ASSERT_EQ(1u, state().checks.journal.size());
  EXPECT_EQ(0x58, state().checks.journal[0].openCommand);
  EXPECT_EQ("1", attribute(toU8(out), "CheckNumber")) << toU8(out);
}

TEST_F(DeviceScenarioTest, TextDocumentLinesReachTheRegisterInCp866) {
  connect();
  const std::u16string positions =
      u"<Positions><TextString Text=\"Спасибо за покупку!\"/>"
      u"<TextString Text=\"Ждём вас снова\"/></Positions>";
  // The three places 1C puts the positions in.
  const std::u16string documents[] = {
      u"<Document>" + positions + u"</Document>",
      u"<InputParameters><Document>" + positions + u"</Document></InputParameters>",
      u"<InputParameters>" + positions + u"</InputParameters>",
  };
  for (const std::u16string& document : documents) {
    SCOPED_TRACE(toU8(document));
    // Records are cleared per document, so each count below belongs to one wrapping.
    emulator_.clearRecords();
    ASSERT_TRUE(call(u"PrintTextDocument", {document}, 0)) << toU8(lastErrorText());
    EXPECT_EQ(0, host_.lastError(nullptr));
    std::vector<std::string> lines;
    for (const RecordedRequest& r : sentOf(kCmdTextLine)) lines.push_back(r.fields.at(0));
    EXPECT_EQ(
        (std::vector<std::string>{toCp866("Спасибо за покупку!"), toCp866("Ждём вас снова")}),
        lines);
    // Each text document is opened and closed once on the register, with no cancel.
    EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
    EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  }
}

TEST_F(DeviceScenarioTest, AMarkingCodeCycleEndsInAMarkedCheck) {
  // The register is prepared again with the last argument true before the connect.
  emulator_.withState([](EmulatorState& s) {
    zr24_emulator::prepareRegisterForChecks(s, FfdProfile::kFfd12, true);
  });
  connect();
  const std::string code = "MDEwNDYwNzQyODc1ODUyMjIxMjE=";  // "010460742875852221 21"
  ASSERT_TRUE(call(u"OpenSessionRegistrationKM", {}, 0)) << toU8(lastErrorText());

  std::vector<std::u16string> out;
  ASSERT_TRUE(call(u"RequestKM",
                   {toU16("<RequestKM GUID=\"g1\" MarkingCode=\"" + code +
                          "\" PlannedStatus=\"1\" Quantity=\"1\" WaitForResult=\"true\"/>")},
                   1, &out))
      << toU8(lastErrorText());
  EXPECT_NE(std::u16string::npos, out[0].find(u"RequestKMResult")) << toU8(out[0]);
  // With WaitForResult the RequestKM OUT already carries the result, and Checking is "True".
  EXPECT_EQ("True", attribute(toU8(out[0]), "Checking")) << toU8(out[0]);

  VariantArray params(3);
  params.setString(0, deviceId_);
  // [2] starts as 99, so the 0 read back proves it was written as an integer.
  params.setInt(2, 99);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"GetProcessingKMResult", params, &result));
  ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
  EXPECT_EQ("g1", attribute(toU8(variantText(params[1])), "GUID")) << toU8(variantText(params[1]));
  EXPECT_EQ(zr24_addin::kVtI4, params[2].type);
  EXPECT_EQ(0, params[2].value.i32);

  VariantArray confirm(3);
  confirm.setString(0, deviceId_);
  confirm.setString(1, u"g1");
  confirm.setInt(2, 0);
  // Confirming g1 with 0 leaves one confirmation recorded as 1 in the emulator.
  ASSERT_TRUE(host_.callFunc(u"ConfirmKM", confirm, &result));
  ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
  EXPECT_EQ(std::vector<int>{1}, state().marking.confirmations);

  emulator_.clearRecords();
  // A check whose only position carries the code that was requested and confirmed above.
  zr24_check_test::CheckPlan plan;
  zr24_check_test::Position marked;
  marked.extra = {{"MarkingCode", code}};
  plan.positions = {zr24_check_test::fiscal(marked)};
  plan.payments = {{"Cash", "100"}};
  std::u16string checkOut;
  ASSERT_TRUE(check(false, plan, &checkOut)) << toU8(lastErrorText());
  ASSERT_EQ(1u, state().checks.journal.size());
  EXPECT_FALSE(state().checks.journal[0].positions.at(0).markingCode.empty());
  // Checked and accepted already: only attached to the position here.
  std::vector<std::string> subs;
  for (const RecordedRequest& r : sentOf(0x79)) subs.push_back(r.fields.at(0));
  // Among the 0x79 sub-commands, "1" never appears and "15" appears once.
  EXPECT_EQ(0, std::count(subs.begin(), subs.end(), "1"));
  EXPECT_EQ(1, std::count(subs.begin(), subs.end(), "15"));

  // 1C closes the session at the end of its cycle: the register's exchange ends once.
  const int closedBefore = state().marking.sessionsClosed;
  EXPECT_TRUE(call(u"CloseSessionRegistrationKM", {}, 0)) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  EXPECT_EQ(1, state().marking.sessionsClosed) << "before the close: " << closedBefore;
}

TEST_F(DeviceScenarioTest, RegisterDataComesFromTheRegister) {
  emulator_.withState([](EmulatorState& s) {
    // Both cells are set to empty strings.
    s.settings[{81, 0}] = "";  // the remaining cells the register information is read from
    s.settings[{71, 0}] = "";
  });
  connect();
  VariantArray params(2);
  params.setString(0, deviceId_);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"GetDataKKT", params, &result));
  ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
  const std::string table = toU8(variantText(params[1]));
  // The values compared are the emulator's own, so the table must be read from the register and
  // not made up.
  EXPECT_EQ("ООО Ромашка", attribute(table, "CompanyName")) << table;
  EXPECT_EQ("665.4.41", attribute(table, "FirmwareVersion")) << table;
  EXPECT_EQ("1.2", attribute(table, "FFDVersionFN")) << table;
  EXPECT_EQ("true", attribute(table, "Fiscal")) << table;
  EXPECT_EQ("www.nalog.gov.ru", attribute(table, "FNSURL")) << table;
  EXPECT_FALSE(emulator_.requests().empty());
}

TEST_F(DeviceScenarioTest, OperationFnRegistersTheUnregisteredFiscalStorage) {
  emulator_.withState([](EmulatorState& s) {
    s.model.shiftOpen = false;
    s.model.fnPhase = zr24_emulator::FnPhase::kNotRegistered;
    zr24_emulator::syncStatusWords(s);
  });
  connect();
  // The emulator's serial number is 0000000000000001; this registration number carries the
  // check value of the ordinal 1234567890, the INN below and that serial.
  const std::u16string fiscal =
      u"<ParametersFiscal KKTNumber=\"1234567890054948\" INN=\"1234567894\" "
      u"TaxationSystems=\"0,3\" CompanyName=\"ООО Ромашка\" SaleAddress=\"г. Москва, ул. Ленина, 1\" "
      u"SaleLocation=\"Торговый зал\" OFDCompany=\"ООО Оператор\" OFDCompanyINN=\"7704211201\" "
      u"SenderEmail=\"kassa@example.ru\" CashierName=\"Петрова А.А.\" CashierINN=\"123456789047\" "
      u"IsOnline=\"true\" AgentTypes=\"0\" FFDVersion=\"1.2\"/>";
  VariantArray params(3);
  params.setString(0, deviceId_);
  // [1] is an integer operation code, 1 here; [2] is the fiscal parameters document.
  params.setInt(1, 1);
  params.setString(2, fiscal);
  tVariant result{};
  // Refused by the register first: a failure with the core's prefix, nothing registered.
  emulator_.addFault(FaultRule::on(0x60).nth(1).notExecuted().deviceError("03"));
  ASSERT_TRUE(host_.callFunc(u"OperationFN", params, &result));
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(0u, lastErrorText().find(kCorePrefix)) << toU8(lastErrorText());
  EXPECT_EQ(zr24_emulator::FnPhase::kNotRegistered, state().model.fnPhase);
  emulator_.clearFaults();
  // The records are cleared, so the count below covers only the second call.
  emulator_.clearRecords();

  ASSERT_TRUE(host_.callFunc(u"OperationFN", params, &result));
  ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  EXPECT_EQ(1, emulator_.timesReceived(0x60));
  EXPECT_EQ(zr24_emulator::FnPhase::kRegistered, state().model.fnPhase);
  const zr24_emulator::DeviceState after = state();
  ASSERT_NE(nullptr, after.fnStorage.current());
  EXPECT_EQ("1234567890054948", after.fnStorage.current()->kktNumber);
  // The cashier is stored in CP866 as "INN&name", the same form the correction check sends.
  EXPECT_EQ(toCp866("123456789047&Петрова А.А."), after.fnStorage.current()->operatorName);
  EXPECT_EQ(toCp866("Торговый зал"), after.fnStorage.current()->saleLocation);

}

TEST_F(DeviceScenarioTest, LineLengthIsTheRegistersWidthForItsFont) {
  // Cell {7,0} gives font 2.
  emulator_.withState([](EmulatorState& s) { s.settings[{7, 0}] = "2"; });
  // The register prints 32 characters in font 2 (the width read, sub-number 4).
  emulator_.configureCommands([](zr24_emulator::CommandTable& table) {
    // The original handler is copied into the lambda. Only a 0x02 request with fields "18","4" is
    // answered here, with a width of 32; every other 0x02 request goes to the original handler.
    const zr24_emulator::Handler inner = *table.find(0x02);
    table.set(0x02, [inner](const zr24_emulator::Request& request, EmulatorState& state) {
      if (request.field(0) == "18" && request.field(1) == "4") {
        return zr24_emulator::Reply::ok({"18", "32"});
      }
      return inner(request, state);
    });
  });
  connect();
  VariantArray params(2);
  params.setString(0, deviceId_);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"GetLineLength", params, &result));
  ASSERT_TRUE(result.value.boolean) << toU8(lastErrorText());
  EXPECT_EQ(zr24_addin::kVtI4, params[1].type);
  // The width comes back in [1] as an integer.
  EXPECT_EQ(32, params[1].value.i32);
  // The font's cell, then the width of font 2 (sub-number 4); nothing that prints.
  std::vector<std::vector<std::string>> widthReads;
  for (const RecordedRequest& r : sentOf(0x02)) widthReads.push_back(r.fields);
  EXPECT_NE(widthReads.end(), std::find(widthReads.begin(), widthReads.end(),
                                        std::vector<std::string>{"18", "4"}));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
}

TEST_F(DeviceScenarioTest, OpenCashDrawerPulsesTheDrawerOnceAndRefusesAnUnknownDevice) {
  connect();
  ASSERT_TRUE(call(u"OpenCashDrawer", {}, 0)) << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  ASSERT_EQ(1u, sentOf(0x80).size());
  // One drawer pulse, with the single field "150".
  EXPECT_EQ((std::vector<std::string>{"150"}), sentOf(0x80)[0].fields);

  emulator_.clearRecords();
  VariantArray params(1);
  // An identifier that names no session: the core refuses it with its prefix, and no pulse is
  // sent.
  params.setString(0, u"nobody");
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"OpenCashDrawer", params, &result));
  EXPECT_FALSE(result.value.boolean);
  std::u16string text;
  EXPECT_NE(0, host_.lastError(&text));
  EXPECT_EQ(0u, text.find(kCorePrefix)) << toU8(text);
  EXPECT_EQ(0, emulator_.timesReceived(0x80));
}

TEST_F(DeviceScenarioTest, PrintCheckCopyPrintsTheRegisteredChecksDocument) {
  connect();
  ASSERT_TRUE(check(false, zr24_check_test::saleOf(1), nullptr)) << toU8(lastErrorText());
  ASSERT_EQ(1u, state().checks.journal.size());
  // The copy is requested by the check's fiscal document number, which must be positive.
  const int document = state().checks.journal[0].fnDocumentNumber;
  ASSERT_GT(document, 0);

  emulator_.clearRecords();
  ASSERT_TRUE(call(u"PrintCheckCopy", {toU16(std::to_string(document))}, 0))
      << toU8(lastErrorText());
  EXPECT_EQ(0, host_.lastError(nullptr));
  const std::vector<RecordedRequest> copies = sentOf(0x99);
  ASSERT_EQ(1u, copies.size());
  // The number goes to the register unchanged as the first field of 0x99.
  EXPECT_EQ(std::to_string(document), copies[0].fields.at(0));
  EXPECT_EQ(std::vector<int>{document}, state().model.copiesPrinted);
  // A copy registers nothing new.
  EXPECT_EQ(1u, state().checks.journal.size());
  EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
}

}  // namespace
