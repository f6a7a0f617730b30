// ProcessCheck and ProcessCorrectionCheck end to end: through the dispatcher against the
// register emulator, asserting the wire, the emulator's journal of registered checks and the
// output document; the refusals made before anything is opened; a lost or refused close, a
// refused silent command and a failed cancel; the guards when forming throws.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "contracts/xml_km_contracts.h"
#include "driver/check_forming.h"
#include "driver/document_marks.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/emulator_commands.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/check_test_support.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_check_test::barcode;
using zr24_check_test::CheckPlan;
using zr24_check_test::element;
using zr24_check_test::fiscal;
using zr24_check_test::Position;
using zr24_check_test::saleOf;
using zr24_check_test::text;
using zr24_emulator::CheckRecord;
using zr24_emulator::FaultRule;
using zr24_emulator::FfdProfile;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using zr24_emulator::toCp866;
using EmulatorState = zr24_emulator::DeviceState;
using Fields = std::vector<std::string>;

using zr24_check_test::kCmdCancel;
using zr24_check_test::kCmdClose;
using zr24_check_test::kCmdOpen;
using zr24_check_test::kCmdPosition;
// Command code picked out of the emulator's request log as a payment: field 0 holds the payment
// kind, field 1 the amount.
constexpr std::uint8_t kCmdPayment = 0x47;
// A correction check opens with this command in place of kCmdOpen, so the correction tests expect
// kCmdOpen never to be received.
constexpr std::uint8_t kCmdCorrection = 0x58;

// Each test gets its own emulator, driver core and dispatcher; start() must run first, since
// run(), sent() and session() all rely on the device it connects and the id it stores.
class CheckFormingTest : public ::testing::Test {
 protected:
  // Starts the emulator's TCP side, prepares the register for the profile, connects with a 400 ms
  // timeout and keeps the device id. Any failed ASSERT here leaves only this helper, so the
  // calling test goes on with deviceId_ empty.
  void start(FfdProfile profile, bool packetMode = true, bool markedGoods = false) {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    emulator_.withState([profile, markedGoods](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, profile, markedGoods);
    });
    // The connect request is built for the emulator's port before packet mode and timeout are set
    // on it.
    auto request = zr24_driver_test::tcpConnectRequest(emulator_.port());
    request.usePacketMode = packetMode;
    request.timeoutMs = 400;
    const OperationResult connected = core_.connectEquipment(request);
    ASSERT_TRUE(connected.ok) << connected.message;
    deviceId_ = connected.value;
    // The records are cleared after the connect, so sent() and timesReceived() count only the
    // test's own traffic; the emulator's check journal is not part of the records and survives
    // this call.
    emulator_.clearRecords();
  }

  // The same plan becomes either a ProcessCheck or a ProcessCorrectionCheck request; the flag also
  // reaches checkRequest so the XML matches the operation.
  OperationExecutionResult run(const CheckPlan& plan, bool correction = false) {
    return handler_.execute(
        correction ? operations::kProcessCorrectionCheck : operations::kProcessCheck,
        zr24_check_test::checkRequest(deviceId_, plan, correction));
  }

  // The fields of every request of one command, in the order received.
  std::vector<Fields> sent(std::uint8_t command) const {
    // The result keeps the emulator's receive order, so index 0 is the first request of that
    // command since the last clearRecords().
    std::vector<Fields> out;
    for (const auto& r : emulator_.requests()) {
      if (r.command == command) out.push_back(r.fields);
    }
    return out;
  }
  // Builds a self-closing request element with version and deviceId; attributes are pasted in as
  // written, so the caller passes whole, quoted attribute text such as cashierName="...".
  OperationExecutionResult runOn(const OperationDescriptor& operation, const char* root,
                                 const std::string& attributes = {}) {
    return handler_.execute(operation, std::string("<") + root + " version=\"1.0\" deviceId=\"" +
                                           deviceId_ + "\" " + attributes + "/>");
  }
  // A fresh snapshot on each call: indexing journal() twice reads the emulator twice, which is why
  // several tests keep a local copy.
  std::vector<CheckRecord> journal() const { return emulator_.stateSnapshot().checks.journal; }
  // True while the emulator's model holds an open fiscal document.
  bool documentOpen() const { return emulator_.stateSnapshot().model.document.has_value(); }
  // A copy of the driver's session as it stands now; it is read again on every call, so it shows
  // state changed by later operations.
  DeviceSession session() { return *core_.getSession(deviceId_); }
  // Reaches the driver's registry through the test access class, so a test can overwrite the
  // cached register information.
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }

  // Declared first and destroyed last among the members, so the register outlives the driver
  // objects connected to it.
  RegisterEmulator emulator_;
  // Shared with the probe transport factory; tests read and set its flags (throwOnNextSend,
  // deadlineActive, overrideMs) to watch the transport.
  std::shared_ptr<zr24_driver_test::TransportLog> log_ =
      std::make_shared<zr24_driver_test::TransportLog>();
  // Members are initialised in declaration order: log_ must come before core_, which is built from
  // it, and core_ before handler_, which keeps its address.
  DriverCore core_{std::make_shared<zr24_driver_test::ProbeTransportFactory>(log_)};
  OperationHandler handler_{&core_};
  std::string deviceId_;
  std::string error_;
};

// The register's decimal text read in the classic form, whatever the test program's locale.
double asDouble(const std::string& text) {
  // std::from_chars ignores the C locale, so "33.3333" parses the same everywhere; on a parse
  // failure the value stays 0.0, so an empty or non-numeric field reads as zero.
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// One position of 150 paid with 200 in cash: the register keeps 150 in the drawer and gives 50 in
// change, and the check is registered once with its numbers echoed in the output.
TEST_F(CheckFormingTest, PaperSaleWithChangeIsRegisteredOnceAndAnswered) {
  start(FfdProfile::kFfd12);
  CheckPlan plan;
  Position p;
  p.price = 150;
  p.amount = 150;
  plan.positions = {fiscal(p)};
  plan.payments = {{"Cash", "200"}};
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;

  const std::vector<CheckRecord> checks = journal();
  ASSERT_EQ(1u, checks.size());
  EXPECT_DOUBLE_EQ(150.0, checks[0].total);
  EXPECT_DOUBLE_EQ(50.0, checks[0].change);
  // The drawer grows by the total, not by the tendered 200, because the 50 change goes back out.
  EXPECT_DOUBLE_EQ(150.0, emulator_.stateSnapshot().model.cashInDrawer);
  ASSERT_EQ(1u, sent(kCmdOpen).size());
  EXPECT_EQ("18", sent(kCmdOpen)[0][0]);  // sale 0x02 in packet mode 0x10
  EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
  EXPECT_NE(std::string::npos, result.output.find("CheckNumber=\"1\"")) << result.output;
  EXPECT_NE(std::string::npos, result.output.find("ShiftNumber=\"1\""));
  EXPECT_NE(std::string::npos, result.output.find("FiscalSign=\"" + checks[0].fiscalSign + "\""));
  // After a check the session is ready again and packet mode, turned on for the document, is off.
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_FALSE(session().packetModeActive);
}

// Ten positions, one per VAT rate the table knows, through a single FFD 1.2 check; each row holds
// the input and the text the register must receive.
TEST_F(CheckFormingTest, TenPositionsCarryEveryVatRateDiscountSurchargeAndFraction) {
  start(FfdProfile::kFfd12);
  // The input columns (vat, quantity, price, amount, discount) feed the position; the wire columns
  // are compared with the position's fields 2, 3, 4 and 7.
  struct Row {
    const char* vat;
    double quantity, price, amount, discount;
    const char* wireVat;
    const char* wireQuantity;
    const char* wirePrice;
    const char* wireDiscountKind;
  };
  // Worked cases: a discount of 5 goes with kind "2" and a surcharge of -3 with kind "4"; quantity
  // 3 at 33.33 for an amount of 100 goes out at price 100/3 = "33.3333"; an amount of 20.004 is
  // checked against 20.00.
  const Row rows[] = {
      {"20", 1, 95, 95, 5, "0", "1", "95", "2"},           {"10", 1, 103, 103, -3, "1", "1", "103", "4"},
      {"0", 3, 33.33, 100, 0, "2", "3", "33.3333", "0"},    {"none", 0.25, 10, 2.5, 0, "3", "0.25", "10", "0"},
      {"20/120", 2, 10, 20.004, 0, "4", "2", "10", "0"},    {"10/110", 1, 1, 1, 0, "5", "1", "1", "0"},
      {"5", 1.5, 2, 3, 0, "6", "1.5", "2", "0"},           {"7", 1, 7, 7, 0, "7", "1", "7", "0"},
      {"5/105", 1, 5, 5, 0, "8", "1", "5", "0"},            {"22", 1, 22, 22, 0, "10", "1", "22", "0"},
  };
  CheckPlan plan;
  // Cleared so that only the ten rows below make up the check, whatever a default CheckPlan holds.
  plan.positions.clear();
  double total = 0;
  for (const Row& row : rows) {
    Position p;
    p.vat = row.vat;
    p.quantity = row.quantity;
    p.price = row.price;
    p.amount = row.amount;
    p.extra = {{"DiscountAmount", zr24_check_test::number(row.discount)}};
    plan.positions.push_back(fiscal(p));
    // Each amount is rounded to kopecks before it is summed, so the cash paid equals the total the
    // register computes; 20.004 adds 20.00.
    total += std::round(row.amount * 100) / 100;
  }
  // Paying exactly the total in cash leaves no change, so only the positions decide whether the
  // check closes.
  plan.payments = {{"Cash", zr24_check_test::number(total)}};
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  const std::vector<CheckRecord> checks = journal();
  ASSERT_EQ(1u, checks.size());
  ASSERT_EQ(10u, checks[0].positions.size());
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(rows[i].vat);
    const Fields& f = checks[0].positions[i].fields;
    // An FFD 1.2 position carries 16 fields; the indexes below depend on that count.
    ASSERT_EQ(16u, f.size());
    EXPECT_EQ(rows[i].wireQuantity, f[2]);
    EXPECT_EQ(rows[i].wirePrice, f[3]);
    EXPECT_EQ(rows[i].wireVat, f[4]);
    // Every row leaves the department at 0, and the register receives 1 for it.
    EXPECT_EQ("1", f[6]);  // department 0 goes out as 1
    EXPECT_EQ(rows[i].wireDiscountKind, f[7]);
    EXPECT_EQ("0", f[8]);  // FFD 1.2: the measure code
    // Field 15 holds the position amount rounded to two places.
    EXPECT_NEAR(std::round(rows[i].amount * 100) / 100, asDouble(f[15]), 1e-9);
    // Field 9 holds the size of the discount or surcharge without its sign; field 7 carries the
    // direction, so -3 is sent as 3 with kind "4".
    EXPECT_NEAR(std::fabs(rows[i].discount), asDouble(f[9]), 1e-9);
  }
}

// Payments in packet-off mode: each payment attribute becomes one payment request in the given
// order, and electronic payment entries split the electronic amount.
TEST_F(CheckFormingTest, PaymentsGoOutInTheirOrderWithElectronicEntries) {
  start(FfdProfile::kFfd12, false);
  struct Case {
    const char* name;
    zr24_check_test::Attributes payments;
    std::string entries;
    std::vector<int> kinds;
    std::vector<double> amounts;
  };
  // Two entries for the electronic amount of 40: 15 with a payment method and identifiers, and 25
  // with additional information.
  const std::string twoEntries =
      element("ElectronicPayment", {{"Amount", "15"}, {"PaymentMethod", "2"},
                                    {"Identifiers", "ID-1"}}) +
      element("ElectronicPayment", {{"Amount", "25"}, {"AdditionalInformation", "card"}});
  // In "all kinds" the 40 of ElectronicPayment goes out as two kind-1 payments of 15 and 25,
  // placed where ElectronicPayment stands; a Cash of 0 in the second case sends no payment at all.
  const Case cases[] = {
      {"all kinds",
       {{"Barter", "10"}, {"PostPayment", "20"}, {"PrePayment", "30"},
        {"ElectronicPayment", "40"}, {"Cash", "50"}},
       twoEntries,
       {15, 14, 13, 1, 1, 0},
       {10, 20, 30, 15, 25, 50}},
      {"single entry without amount takes the total",
       {{"ElectronicPayment", "150"}, {"Cash", "0"}},
       element("ElectronicPayment", {{"Amount", "0"}}),
       {1},
       {150}},
      {"no entries", {{"ElectronicPayment", "100"}, {"Cash", "50"}}, "", {1, 0}, {100, 50}},
  };
  // Each case clears the records so sent() sees only its own payments; the journal is kept, so its
  // first check stays the "all kinds" one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearRecords();
    CheckPlan plan;
    Position p;
    p.price = 150;
    p.amount = 150;
    plan.positions = {fiscal(p)};
    plan.payments = c.payments;
    // An empty string means no ElectronicPayment elements, the "no entries" case.
    plan.electronicPaymentInfo = c.entries;
    const OperationExecutionResult result = run(plan);
    ASSERT_TRUE(result.ok) << result.message;
    const std::vector<Fields> payments = sent(kCmdPayment);
    ASSERT_EQ(c.kinds.size(), payments.size());
    for (std::size_t i = 0; i < payments.size(); ++i) {
      EXPECT_EQ(std::to_string(c.kinds[i]), payments[i][0]) << i;
      EXPECT_DOUBLE_EQ(c.amounts[i], asDouble(payments[i][1])) << i;
    }
  }
  // journal()[0] is the "all kinds" check; its fourth payment is the first electronic entry, after
  // barter, post-payment and prepayment.
  const Fields first = journal()[0].payments[3].fields;
  ASSERT_GE(first.size(), 6u);
  // The entry's PaymentMethod goes in field 3 and its Identifiers in field 4.
  EXPECT_EQ("2", first[3]);
  EXPECT_EQ("ID-1", first[4]);
}

// Operation types 2, 3 and 4 each open with their own mask in packet mode: "19", "22" and "23".
TEST_F(CheckFormingTest, ReturnsAndExpensesOpenWithTheirTypes) {
  start(FfdProfile::kFfd12);
  const std::pair<int, const char*> cases[] = {{2, "19"}, {3, "22"}, {4, "23"}};
  for (const auto& [operationType, mask] : cases) {
    SCOPED_TRACE(operationType);
    emulator_.clearRecords();
    CheckPlan plan = saleOf(2);
    // Overwrites the value of the second parameter of saleOf's plan with the operation type under
    // test.
    plan.parameters[1].second = std::to_string(operationType);
    const OperationExecutionResult result = run(plan);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(mask, sent(kCmdOpen).at(0)[0]);
  }
  // Three checks, because clearing the records between cases leaves the journal intact.
  EXPECT_EQ(3u, journal().size());
}

// An electronic check sends none of the requests a paper check would: no 0x11 read with field 0
// "1", and no 0x12, 0x49 or 0x41, even with a text line and a barcode whose data is not base64.
TEST_F(CheckFormingTest, ElectronicCheckLeavesPaperAndPrintBitAlone) {
  start(FfdProfile::kFfd12);
  CheckPlan plan = saleOf(1);
  plan.electronically = true;
  plan.parameters.push_back({"CustomerEmail", "buyer@example.ru"});
  plan.positions.push_back(text("строка"));
  // Data that would fail base64 decoding; the check still succeeds because an electronic check
  // never reads it.
  plan.positions.push_back(barcode("EAN-13", "not base64 !!"));
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  for (const auto& r : emulator_.requests()) {
    EXPECT_FALSE(r.command == 0x11 && r.fields.at(0) == "1") << "PU mask read";
  }
  EXPECT_EQ(0, emulator_.timesReceived(0x12));
  EXPECT_EQ(0, emulator_.timesReceived(0x49));
  EXPECT_EQ(0, emulator_.timesReceived(0x41));
  EXPECT_EQ("146", sent(kCmdOpen).at(0)[0]);  // 0x02 + 0x80 electronic + 0x10 packet
  const Fields close = sent(kCmdClose).at(0);
  // The close carries "5" in field 0 and the buyer's address in field 1.
  EXPECT_EQ("5", close[0]);
  EXPECT_EQ("buyer@example.ru", close[1]);
}

// On paper a text line placed before the fiscal position is printed in CP866, and the barcode's
// base64 value is decoded into the fields of its 0x41 request.
TEST_F(CheckFormingTest, PaperCheckPrintsTextLinesAndBarcodes) {
  start(FfdProfile::kFfd12);
  CheckPlan plan = saleOf(1);
  // Inserted at the front, so the printed line comes before the position in the plan.
  plan.positions.insert(plan.positions.begin(), text("Добро пожаловать"));
  plan.positions.push_back(barcode("qr", "aGVsbG8="));
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  const CheckRecord check = journal().at(0);
  ASSERT_EQ(1u, check.printedLines.size());
  EXPECT_EQ(toCp866("Добро пожаловать"), check.printedLines[0]);
  EXPECT_EQ(1, check.barcodes);
  const Fields code = sent(0x41).at(0);
  // The request fields are compared as a whole; the last one is the decoded barcode value.
  EXPECT_EQ((Fields{"2", "5", "40", "8", "hello"}), code);
}

// Under FFD 1.05 agent and vendor data make the driver open without packet mode and send the data
// as tagged requisites; a position with extra attributes gains 18 extra fields.
TEST_F(CheckFormingTest, Ffd105AgentDataTurnsPacketModeOffAndGoesAsRequisites) {
  start(FfdProfile::kFfd105);
  CheckPlan plan = saleOf(1);
  plan.parameters.push_back({"AgentType", "3"});
  // Check-level agent and vendor data; their tags must come out in the order 1057, 1044, 1073,
  // 1171.
  plan.parameterChildren =
      element("AgentData", {{"AgentOperation", "Приём платежа"}, {"AgentPhone", "+79990000001"}}) +
      element("VendorData", {{"VendorPhone", "+79990000002"}, {"VendorName", "ООО Поставщик"}});
  Position p;
  p.price = 0;
  p.amount = 0;
  // The second position is zero-priced and carries an additional attribute and measure code 11.
  p.extra = {{"AdditionalAttribute", "доп"}, {"MeasureOfQuantity", "11"}};
  plan.positions.push_back(fiscal(p));
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  // The test connected with packet mode on, yet the open goes out as "2", the packet-mode-off
  // form.
  EXPECT_EQ("2", sent(kCmdOpen).at(0)[0]);  // packet mode off
  const CheckRecord check = journal().at(0);
  std::vector<int> tags;
  for (const auto& r : check.requisites) tags.push_back(r.tag);
  EXPECT_EQ((std::vector<int>{1057, 1044, 1073, 1171}), tags);
  EXPECT_EQ("#8", check.requisites[0].value);
  // The first requisite, built from AgentType 3, carries attributes 0x40 and the value "#8".
  EXPECT_EQ(0x40, check.requisites[0].attributes);
  EXPECT_EQ(toCp866("Приём платежа"), check.requisites[1].value);
  ASSERT_EQ(2u, check.positions.size());
  // A position with no extra attributes sends no extra fields.
  EXPECT_TRUE(check.positions[0].extras.empty());
  ASSERT_EQ(18u, check.positions[1].extras.size());
  EXPECT_EQ(toCp866("доп"), check.positions[1].extras[1]);
  EXPECT_EQ("0", check.positions[1].extras[3]);  // no agent data per position before 1.2
  // Under 1.05 field 8 carries the measure as text: a default position gets "шт.", and measure
  // code 11 gets "кг".
  EXPECT_EQ(toCp866("шт."), check.positions[0].fields[8]);
  EXPECT_EQ(toCp866("кг"), check.positions[1].fields[8]);
}

// The register is registered again under FFD 1.2 while the driver holds the 1.05 versions it
// read for the first check: GetDataKKT reads the new versions into the register information
// and the next check is formed by the rules of 1.2 (the measure as a code, not as text).
TEST_F(CheckFormingTest, GetDataKktRefreshesTheFfdVersionsTheNextCheckIsFormedBy) {
  // The first check runs against FFD 1.05 versions, and the driver keeps what it read in the
  // session's register information.
  start(FfdProfile::kFfd105);
  emulator_.withState([](EmulatorState& state) {
    // Two register settings are emptied before the first check, so that check is formed with them
    // blank.
    state.settings[{81, 0}] = "";
    state.settings[{71, 0}] = "";
  });
  ASSERT_TRUE(run(saleOf(1)).ok);
  // FFD 1.05 as the host names it for the storage and for the register.
  EXPECT_EQ("1.0", session().kktInfo.ffdVersionFn);
  EXPECT_EQ("1.0.5", session().kktInfo.ffdVersionKkt);
  ASSERT_EQ(1u, journal().size());
  EXPECT_EQ(toCp866("шт."), journal()[0].positions.at(0).fields.at(8));

  emulator_.withState([](EmulatorState& state) {
    // The emulator now reports code 4 for storage and register; the driver's cached information
    // still names 1.05 until something reads it again.
    state.fnStorage.ffdCodeFn = 4;
    state.fnStorage.ffdCodeKkt = 4;
  });
  const OperationExecutionResult data = handler_.execute(
      operations::kGetDataKkt,
      "<GetDataKKTRequest version=\"1.0\" deviceId=\"" + deviceId_ + "\" dataKey=\"Status\"/>");
  ASSERT_TRUE(data.ok) << data.message;
  // The reply carries the new versions, and the session's cache is updated at the same time.
  EXPECT_NE(std::string::npos, data.output.find(" FFDVersionFN=\"1.2\"")) << data.output;
  EXPECT_NE(std::string::npos, data.output.find(" FFDVersionKKT=\"1.2\"")) << data.output;
  EXPECT_EQ("1.2", session().kktInfo.ffdVersionFn);
  EXPECT_EQ("1.2", session().kktInfo.ffdVersionKkt);

  // Records are cleared so sent(kCmdOpen) below sees only the second check's open.
  emulator_.clearRecords();
  const OperationExecutionResult result = run(saleOf(1));
  ASSERT_TRUE(result.ok) << result.message;
  const std::vector<CheckRecord> checks = journal();
  ASSERT_EQ(2u, checks.size());
  // Sixteen fields with a measure code of "0" show that the check was formed by the 1.2 rules.
  ASSERT_EQ(16u, checks[1].positions.at(0).fields.size());
  EXPECT_EQ("0", checks[1].positions[0].fields[8]);
  EXPECT_EQ("18", sent(kCmdOpen).at(0)[0]);  // a sale in packet mode
}

// A correction check opens with kCmdCorrection, whose field 6 holds a mask that depends on the
// storage's FFD: "65" under 1.2 and "193" under 1.05.
TEST_F(CheckFormingTest, CorrectionsOpenWithTheFormOfTheirFfd) {
  struct Case {
    FfdProfile profile;
    const char* mask;
  };
  start(FfdProfile::kFfd12);
  for (const Case& c : {Case{FfdProfile::kFfd12, "65"}, Case{FfdProfile::kFfd105, "193"}}) {
    SCOPED_TRACE(c.mask);
    emulator_.withState([&c](EmulatorState& state) {
      // Storage code 4 stands for 1.2 and 2 for 1.05 here, and only the storage code is changed
      // between cases.
      state.fnStorage.ffdCodeFn = c.profile == FfdProfile::kFfd12 ? 4 : 2;
    });
    // The cached information is marked not loaded, so the driver reads the versions again before
    // this correction and sees the code just set.
    KktInfoCache stale = session().kktInfo;
    stale.loaded = false;
    registry().updateKktInfo(deviceId_, stale);
    emulator_.clearRecords();
    CheckPlan plan = saleOf(1);
    // The parameters are replaced as a whole, so the cashier's INN and name, operation type 2 and
    // taxation system 0 are all that is sent.
    plan.parameters = {{"CashierName", "Петров"}, {"CashierINN", "123456789012"},
                       {"OperationType", "2"}, {"TaxationSystem", "0"}};
    plan.parameterChildren = element(
        "CorrectionData",
        {{"Type", "1"}, {"Description", "ошибка"}, {"Date", "2024-03-05"}, {"Number", "77"}});
    const OperationExecutionResult result = run(plan, true);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
    const Fields open = sent(kCmdCorrection).at(0);
    // A correction open has 27 fields; INN and name are joined with '&' in field 0, the date goes
    // out as day, month and two-digit year in field 7, and the number in field 8.
    ASSERT_EQ(27u, open.size());
    EXPECT_EQ(toCp866("123456789012&Петров"), open[0]);
    EXPECT_EQ(c.mask, open[6]);
    EXPECT_EQ("050324", open[7]);
    EXPECT_EQ("77", open[8]);
    for (const auto& r : emulator_.requests()) {
      EXPECT_NE(kCmdOpen, r.command);
    }
    // A correction never leaves packet mode on.
    EXPECT_FALSE(session().packetModeActive);
  }
  const std::vector<CheckRecord> checks = journal();
  // Two corrections in the journal, since the journal survives clearRecords; the second was opened
  // with kCmdCorrection.
  ASSERT_EQ(2u, checks.size());
  EXPECT_EQ(kCmdCorrection, checks[1].openCommand);
}

// Industry and operational attributes under FFD 1.2 turn packet mode off and go as requisites; a
// position's own industry attribute goes in its last four extra fields.
TEST_F(CheckFormingTest, IndustryAndOperationalAttributesUnderFfd12) {
  start(FfdProfile::kFfd12);
  CheckPlan plan = saleOf(1);
  plan.parameterChildren =
      element("IndustryAttribute", {{"IdentifierFOIV", "030"}, {"DocumentDate", "15.01.2024"},
                                    {"DocumentNumber", "12"}, {"AttributeValue", "v1"}}) +
      element("OperationalAttribute", {{"DateTime", "2024-02-03T10:20:00"},
                                       {"OperationID", "7"}, {"OperationData", "data"}});
  Position p;
  p.price = 10;
  p.amount = 10;
  p.children = element("IndustryAttribute", {{"IdentifierFOIV", "031"},
                                             {"DocumentDate", "2024-01-16"},
                                             {"DocumentNumber", "13"}, {"AttributeValue", "v2"}});
  plan.positions = {fiscal(p)};
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("2", sent(kCmdOpen).at(0)[0]);  // packet mode off with these attributes
  const CheckRecord check = journal().at(0);
  // Requisites are compared as tag and value pairs in the order sent.
  std::vector<std::pair<int, std::string>> requisites;
  for (const auto& r : check.requisites) requisites.push_back({r.tag, r.value});
  const std::vector<std::pair<int, std::string>> expected = {
      {1262, "030"}, {1263, "15012024"}, {1264, "12"},  {1265, "v1"},
      {1273, "0302241020"}, {1271, "#7"}, {1272, "data"}};
  EXPECT_EQ(expected, requisites);
  // Index 5 is the 1271 requisite, which carries attributes 0x40.
  EXPECT_EQ(0x40, check.requisites[5].attributes);
  const Fields& extras = check.positions.at(0).extras;
  ASSERT_EQ(18u, extras.size());
  // Extras 14 to 17 hold the position's industry attribute: identifier, date, number and value.
  EXPECT_EQ((Fields{"031", "16012024", "13", "v2"}), Fields(extras.begin() + 14, extras.end()));
}

// The same package registered with packet mode on (both reply timings) and off.
TEST_F(CheckFormingTest, PacketModeOnAndOffRegisterTheSameCheck) {
  // Registers one check on an emulator and core of its own, so each run starts from a fresh
  // register; EXPECT is used because an ASSERT cannot sit in a lambda that returns a value.
  auto registerOnce = [](bool packetMode, ReplyTiming timing, std::string* openMask) {
    RegisterEmulator emulator;
    std::string error;
    EXPECT_TRUE(emulator.startTcp(&error)) << error;
    emulator.setReplyTiming(timing);
    emulator.withState([](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
    });
    DriverCore core(nullptr);
    OperationHandler handler(&core);
    auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
    request.usePacketMode = packetMode;
    const OperationResult connected = core.connectEquipment(request);
    EXPECT_TRUE(connected.ok) << connected.message;
    // Twelve positions, a text line and two payments, so positions, payments and printed lines are
    // all compared.
    CheckPlan plan = saleOf(12);
    plan.positions.push_back(text("итог"));
    plan.payments = {{"ElectronicPayment", "100"}, {"Cash", "200"}};
    const OperationExecutionResult result = handler.execute(
        operations::kProcessCheck, zr24_check_test::checkRequest(connected.value, plan));
    EXPECT_TRUE(result.ok) << result.message;
    for (const auto& r : emulator.requests()) {
      // Keeps field 0 of the last kCmdOpen request; there is one per run.
      if (r.command == kCmdOpen) *openMask = r.fields.at(0);
    }
    return emulator.stateSnapshot().checks.journal;
  };
  std::string maskOff, maskOn, maskHeld;
  const auto off = registerOnce(false, ReplyTiming::kImmediate, &maskOff);
  const auto on = registerOnce(true, ReplyTiming::kImmediate, &maskOn);
  const auto held = registerOnce(true, ReplyTiming::kHeldUntilAwaited, &maskHeld);
  EXPECT_EQ("2", maskOff);
  EXPECT_EQ("18", maskOn);
  EXPECT_EQ("18", maskHeld);
  // The packet-off run is the reference; each packet run, with immediate and with held replies,
  // must register the same fields, lines, close fields and total.
  for (const auto* other : {&on, &held}) {
    ASSERT_EQ(1u, off.size());
    ASSERT_EQ(1u, other->size());
    const CheckRecord& a = off[0];
    const CheckRecord& b = (*other)[0];
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (std::size_t i = 0; i < a.positions.size(); ++i) {
      EXPECT_EQ(a.positions[i].fields, b.positions[i].fields) << i;
    }
    ASSERT_EQ(a.payments.size(), b.payments.size());
    for (std::size_t i = 0; i < a.payments.size(); ++i) {
      EXPECT_EQ(a.payments[i].fields, b.payments[i].fields) << i;
    }
    EXPECT_EQ(a.printedLines, b.printedLines);
    EXPECT_EQ(a.closeFields, b.closeFields);
    EXPECT_DOUBLE_EQ(a.total, b.total);
  }
}

// ---- Marked goods ----

std::string hexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '$';
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

constexpr char kCodeA[] = "MDEwNDYwNzQyODc1ODUyMjIxMjE=";  // "010460742875852221 21"
// A second code; decodedA and decodedB below hold the decoded forms the two codes must reach the
// register as.
constexpr char kCodeB[] = "MDEwNDYwNzQyODc1ODUyMjIxMjI=";

// Code A is checked and confirmed through the KM operations before the check while code B is not,
// so the check itself checks only B and attaches both.
TEST_F(CheckFormingTest, MarkedGoodsPreCheckedAndInline) {
  start(FfdProfile::kFfd12, true, true);
  // Each KM step must succeed; a failure is reported with the operation's name and the test goes
  // on.
  auto km = [this](const OperationDescriptor& d, const std::string& xml) {
    const OperationExecutionResult r = handler_.execute(d, xml);
    EXPECT_TRUE(r.ok) << d.name << ": " << r.message;
  };
  km(operations::kOpenSessionRegistrationKm,
     "<OpenSessionRegistrationKmRequest deviceId=\"" + deviceId_ + "\"/>");
  km(operations::kRequestKm, "<RequestKmRequest deviceId=\"" + deviceId_ +
                                 "\"><RequestKM GUID=\"g1\" MarkingCode=\"" + kCodeA +
                                 "\" PlannedStatus=\"1\" Quantity=\"1\" "
                                 "WaitForResult=\"true\"/></RequestKmRequest>");
  km(operations::kConfirmKm, "<ConfirmKmRequest deviceId=\"" + deviceId_ + "\" GUID=\"g1\" "
                                 "MarkingCode=\"" + kCodeA + "\" ConfirmationType=\"0\"/>");
  // Cleared so that the 0x79 requests counted below belong to the check alone.
  emulator_.clearRecords();

  CheckPlan plan = saleOf(2);
  Position a, b;
  a.extra = {{"MarkingCode", kCodeA}};
  b.extra = {{"MarkingCode", kCodeB}};
  plan.positions = {fiscal(a), fiscal(b)};
  plan.payments = {{"Cash", "200"}};
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;

  std::vector<std::string> subs;
  // Field 0 of each 0x79 request is its sub-command, collected in order of sending.
  for (const Fields& f : sent(0x79)) subs.push_back(f.at(0));
  // Only the code 1C did not check is checked (1), polled (0) and accepted (2) here; both are
  // attached (15); the marking session ends with the check (3).
  EXPECT_EQ((std::vector<std::string>{"15", "1", "0", "2", "15", "3"}), subs);
  const std::string decodedA = "01046074287585222121";
  const std::string decodedB = "01046074287585222122";
  const std::vector<Fields> attaches = [&] {
    std::vector<Fields> out;
    for (const Fields& f : sent(0x79)) {
      if (f.at(0) == "15") out.push_back(f);
    }
    return out;
  }();
  ASSERT_EQ(2u, attaches.size());
  // Code A's attach carries its hex form and the fields "1", "0", "15", "0" as listed.
  EXPECT_EQ((Fields{"15", hexOf(decodedA), "1", "0", "15", "0"}), attaches[0]);
  const CheckRecord check = journal().at(0);
  EXPECT_EQ(hexOf(decodedA), check.positions.at(0).markingCode);
  EXPECT_EQ(hexOf(decodedB), check.positions.at(1).markingCode);
  // The marking session the test opened is closed along with the check.
  EXPECT_FALSE(session().markingKm.open);
}

// A marked item sold as a quarter: the quantity goes as the fraction text "1/4", the price stays
// 100 and the amount 25.
TEST_F(CheckFormingTest, FractionalMarkedItemGoesAsAFraction) {
  start(FfdProfile::kFfd12, false, true);
  CheckPlan plan;
  Position p;
  p.quantity = 0.25;
  p.price = 100;
  p.amount = 25;
  p.extra = {{"MarkingCode", kCodeA}};
  // The FractionalQuantity child gives numerator 1 and denominator 4.
  p.children = element("FractionalQuantity", {{"Numerator", "1"}, {"Denominator", "4"}});
  plan.positions = {fiscal(p)};
  plan.payments = {{"Cash", "25"}};
  const OperationExecutionResult result = run(plan);
  ASSERT_TRUE(result.ok) << result.message;
  const Fields f = journal().at(0).positions.at(0).fields;
  EXPECT_EQ("1/4", f[2]);
  EXPECT_EQ("100", f[3]);  // no normalisation against a fraction text
  EXPECT_EQ("25", f[15]);
  bool bitSet = false;
  // The driver must have written "64" to table 4 index 0 at some point of the check.
  for (const auto& w : emulator_.stateSnapshot().settingWrites) {
    if (w.table == 4 && w.index == 0 && w.value == "64") bitSet = true;
  }
  EXPECT_TRUE(bitSet);
}

// ---- Fiscal safety ----

// What the failed check's record says beside its text: the register refused (nothing was
// registered), the check may have been registered (the text says so too), or neither (the
// reply was lost and the register showed the check not registered). Each case on a fresh
// register, since some leave it unable to answer.
TEST_F(CheckFormingTest, FailureKindTellsWhetherTheRegisterRefusedOrMayHaveRegistered) {
  using zr24_transport::FailureKind;
  // kNeither means any failure kind other than the three named ones.
  enum class Kind { kNone, kRefused, kUnknown, kNeither };
  const struct {
    const char* name;
    std::vector<FaultRule> faults;
    bool ok;
    Kind kind;
    std::size_t registered;
  } cases[] = {
      {"open refused", {FaultRule::on(kCmdOpen).nth(1).deviceError("08")}, false, Kind::kRefused,
       0},
      {"open lost, the document opened", {FaultRule::on(kCmdOpen).nth(1).silent()}, false,
       Kind::kNeither, 0},
      {"position refused", {FaultRule::on(kCmdPosition).nth(1).deviceError("03")}, false,
       Kind::kRefused, 0},
      {"close refused", {FaultRule::on(kCmdClose).nth(1).deviceError("08")}, false,
       Kind::kRefused, 0},
      {"close lost, registered", {FaultRule::on(kCmdClose).nth(1).silent()}, true, Kind::kNone,
       1},
      {"close lost, not carried out", {FaultRule::on(kCmdClose).nth(1).silent().notExecuted()},
       false, Kind::kNeither, 0},
      {"close lost, status unreadable",
       {FaultRule::on(kCmdClose).nth(1).silent(), FaultRule::on(0x00).nth(3).repeat(0).silent()},
       false, Kind::kUnknown, 1},
  };
  // Each case gets its own register and core, because some cases leave the register unable to
  // answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegisterEmulator emulator;
    ASSERT_TRUE(emulator.startTcp(&error_)) << error_;
    emulator.withState([](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
    });
    DriverCore core(nullptr);
    auto connect = zr24_driver_test::tcpConnectRequest(emulator.port());
    connect.usePacketMode = false;
    connect.timeoutMs = 400;
    const OperationResult connected = core.connectEquipment(connect);
    ASSERT_TRUE(connected.ok) << connected.message;
    // Faults are added after the connect, so the connect's own traffic is not counted by nth().
    for (const FaultRule& fault : c.faults) emulator.addFault(fault);
    auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(
        zr24_check_test::checkRequest(connected.value, saleOf(2)));
    ASSERT_TRUE(parsed.ok) << parsed.errorMessage;

    const auto result = core.processCheck(std::move(parsed.value));
    EXPECT_EQ(c.ok, result.ok) << result.message;
    // The journal shows what the register holds: one check for "close lost, registered" and for
    // "status unreadable", none otherwise.
    EXPECT_EQ(c.registered, emulator.stateSnapshot().checks.journal.size());
    const FailureKind kind = result.failureKind;
    const char* name = zr24_transport::failureKindName(kind);
    switch (c.kind) {
      case Kind::kNone:
        EXPECT_EQ(FailureKind::kNone, kind) << name;
        break;
      case Kind::kRefused:
        EXPECT_EQ(FailureKind::kRefusedByRegister, kind) << name;
        break;
      case Kind::kUnknown:
        EXPECT_EQ(FailureKind::kOutcomeUnknown, kind) << name;
        break;
      case Kind::kNeither:
        EXPECT_NE(FailureKind::kNone, kind);
        EXPECT_NE(FailureKind::kRefusedByRegister, kind);
        EXPECT_NE(FailureKind::kOutcomeUnknown, kind);
        break;
    }
    // The "may be registered" text appears in the message exactly when the kind is
    // kOutcomeUnknown.
    EXPECT_EQ(c.kind == Kind::kUnknown,
              result.message.find(kCheckMayBeRegisteredText) != std::string::npos)
        << result.message;
  }
}

// The close is lost but the register did register the check: the driver's status read shows it, so
// the sale succeeds with no second close and no cancel.
TEST_F(CheckFormingTest, CloseWithoutReplyIsSettledByTheRegistersState) {
  start(FfdProfile::kFfd12);
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).silent());
  const OperationExecutionResult result = run(saleOf(3));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  ASSERT_EQ(1u, journal().size());
  // The output's CheckNumber is the fiscal document number the register gave the check.
  const std::string number = std::to_string(journal()[0].fnDocumentNumber);
  EXPECT_NE(std::string::npos, result.output.find("CheckNumber=\"" + number + "\""))
      << result.output;
}

// The close got no reply and then the register could not be asked at all: the answer says
// the check may have been registered (it was), nothing is cancelled blindly, and the session
// is marked so that the next status resolution cancels rather than closes what is open.
TEST_F(CheckFormingTest, CloseWithoutReplyAndNoStatusSaysTheCheckMayBeRegistered) {
  start(FfdProfile::kFfd12, false);
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).silent());
  // The two status reads of the preparation answer; every later one is lost.
  emulator_.addFault(FaultRule::on(0x00).nth(3).repeat(0).silent());
  const OperationExecutionResult result = run(saleOf(2));
  ASSERT_FALSE(result.ok);
  EXPECT_NE(std::string::npos, result.message.find("чек мог быть зарегистрирован"))
      << result.message;
  EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  EXPECT_EQ(1u, journal().size());
  // The session keeps the abandoned flag while its state returns to ready, so later calls can
  // still be made on it.
  EXPECT_TRUE(session().documentAbandoned);
  EXPECT_EQ(DeviceState::kReady, session().state);
}

// The settled check's output holds what 1C keeps of it: the fiscal document number (the
// number a copy is printed by), the shift and the check's number in the shift, read back
// from the register; the date, time and fiscal sign of a past document are not readable and
// stay out. A shift opened first (a fiscal document of its own) and two checks sold before
// make the three numbers differ: document 4, shift 2, the shift's third check.
TEST_F(CheckFormingTest, CloseWithoutReplySettledAsRegisteredGivesTheNumbersToPrintItsCopy) {
  // Opening a shift first makes it fiscal document 1, so the document number, shift number and
  // check number all differ for the third sale.
  start(FfdProfile::kFfd12, false);
  emulator_.withState([](EmulatorState& state) {
    // The emulator's status words are brought in line with the closed shift before the driver
    // reads them.
    state.model.shiftOpen = false;
    zr24_emulator::syncStatusWords(state);
  });
  const OperationExecutionResult shift =
      runOn(operations::kOpenShift, "OpenShiftRequest", "cashierName=\"Иванов И.И.\"");
  ASSERT_TRUE(shift.ok) << shift.message;
  ASSERT_TRUE(run(saleOf(1)).ok);
  ASSERT_TRUE(run(saleOf(2)).ok);
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).silent());
  const OperationExecutionResult result = run(saleOf(3));
  ASSERT_TRUE(result.ok) << result.message;

  const EmulatorState state = emulator_.stateSnapshot();
  ASSERT_EQ(3u, state.checks.journal.size());
  const zr24_emulator::ClosedDocument& closed = state.model.closedDocuments.back();
  // Document 4 is made of the shift and two checks before this one; shift 2 and check 3 of the
  // shift come from the register's model.
  ASSERT_EQ(4, closed.fnDocumentNumber);  // the shift, the two checks, this one
  ASSERT_EQ(2, closed.shiftNumber);
  ASSERT_EQ(3, closed.shiftCheckNumber);
  ASSERT_EQ(3, closed.checkNumber);
  EXPECT_NE(std::string::npos, result.output.find(" CheckNumber=\"4\"")) << result.output;
  EXPECT_NE(std::string::npos, result.output.find(" ShiftNumber=\"2\"")) << result.output;
  EXPECT_NE(std::string::npos, result.output.find(" ShiftClosingCheckNumber=\"3\""))
      << result.output;
  // The date, time and fiscal sign of a settled check cannot be read back, so the output carries
  // neither.
  EXPECT_EQ(std::string::npos, result.output.find("DateTime=")) << result.output;
  EXPECT_EQ(std::string::npos, result.output.find("FiscalSign=")) << result.output;

  const OperationExecutionResult copy =
      runOn(operations::kPrintCheckCopy, "PrintCheckCopyRequest", "checkNumber=\"4\"");
  ASSERT_TRUE(copy.ok) << copy.message;
  EXPECT_EQ(std::vector<int>{state.checks.journal[2].fnDocumentNumber},
            emulator_.stateSnapshot().model.copiesPrinted);
}

// A document status below 0 after a lost close is no open document: the fiscal document
// number decides, and here it shows the check registered.
TEST_F(CheckFormingTest, CloseWithoutReplyAndANegativeDocumentStatusIsDecidedByTheNumber) {
  start(FfdProfile::kFfd12, false);
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).silent());
  // The two status reads of the preparation answer as they are; the one after the close
  // gives a negative document status.
  emulator_.addFault(FaultRule::on(0x00).nth(3).replyWith({"0", "4", "-1"}));
  const OperationExecutionResult result = run(saleOf(2));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  ASSERT_EQ(1u, journal().size());
  EXPECT_NE(std::string::npos,
            result.output.find("CheckNumber=\"" + std::to_string(journal()[0].fnDocumentNumber) +
                               "\""))
      << result.output;
  // A negative status counts as no open document, so nothing is marked abandoned.
  EXPECT_FALSE(session().documentAbandoned);
}

// The close refused (paper out) and every cancel of that check lost: 1C is told the failure
// and sells again, after a reconnect of the same add-in object or from a new one (a new 1C
// process: the first object destroyed with or without DisconnectEquipment, its mark left in
// the mark folder they share). The mark outlives all three, so the next connection's status
// resolution cancels the first document, paid and ready to close as it is, and the register
// holds the second check only.
TEST_F(CheckFormingTest, CheckAbandonedBeforeAReconnectIsCancelledNotRegistered) {
  // Six runs: packet mode on and off, each with a reconnect, a new object without a disconnect,
  // and a new object after a disconnect.
  enum class Then { kReconnect, kNewObject, kNewObjectAfterDisconnect };
  for (bool packetMode : {false, true}) {
    for (Then then : {Then::kReconnect, Then::kNewObject, Then::kNewObjectAfterDisconnect}) {
      SCOPED_TRACE(std::string(packetMode ? "packet mode" : "by command") +
                   (then == Then::kReconnect   ? ", reconnected"
                    : then == Then::kNewObject ? ", new object"
                                               : ", new object after a disconnect"));
      // Each run has its own mark folder and register, so no mark or open document carries over
      // between runs.
      zr24_test::TempFolder marks("zr24-marks");
      RegisterEmulator emulator;
      ASSERT_TRUE(emulator.startTcp(&error_)) << error_;
      emulator.withState([](EmulatorState& state) {
        zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
      });
      // Both cores take the same folder path; the mark written by the first is what the second
      // finds.
      auto core = std::make_unique<DriverCore>(nullptr, marks.path());
      auto handler = std::make_unique<OperationHandler>(core.get());
      const std::string connect =
          zr24_check_test::connectRequestXml(emulator.port(), 400, packetMode);
      const OperationExecutionResult connected =
          handler->execute(operations::kConnectEquipment, connect);
      ASSERT_TRUE(connected.ok) << connected.message;
      // The dispatcher's connect returns the device id in its output, and the same id is used
      // again after the reconnect.
      const std::string deviceId = connected.output;
      const std::string sale = zr24_check_test::checkRequest(deviceId, saleOf(2));
      const std::string disconnect =
          "<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"" + deviceId + "\"/>";

      // The close is refused with a paper-out text, then every cancel is lost and not carried out,
      // so the register keeps the document open.
      emulator.addFault(FaultRule::on(kCmdClose).nth(1).deviceError("08", {},
                                                                     toCp866("Конец бумаги")));
      emulator.addFault(FaultRule::on(kCmdCancel).every().notExecuted().silent());
      const OperationExecutionResult failed = handler->execute(operations::kProcessCheck, sale);
      ASSERT_FALSE(failed.ok);
      EXPECT_NE(std::string::npos, failed.message.find("может оставаться открытым"))
          << failed.message;
      ASSERT_TRUE(emulator.stateSnapshot().model.document.has_value());

      // The new-object case skips DisconnectEquipment, just as when a process ends without calling
      // it.
      if (then != Then::kNewObject) {
        ASSERT_TRUE(handler->execute(operations::kDisconnectEquipment, disconnect).ok);
      }
      if (then != Then::kReconnect) {
        // The handler holds the old core's address, so it goes first; replacing the core then
        // destroys the old one before a new handler is built on the new core.
        handler.reset();
        core = std::make_unique<DriverCore>(nullptr, marks.path());
        handler = std::make_unique<OperationHandler>(core.get());
      }
      // Faults are cleared before the reconnect, so the cancel sent by status resolution is
      // carried out.
      emulator.clearFaults();
      ASSERT_TRUE(handler->execute(operations::kConnectEquipment, connect).ok);
      const OperationExecutionResult again = handler->execute(operations::kProcessCheck, sale);
      ASSERT_TRUE(again.ok) << again.message;

      const EmulatorState state = emulator.stateSnapshot();
      ASSERT_EQ(1u, state.checks.journal.size());
      // One cancelled document and one registered check: the first check was cancelled, not
      // closed, even though it was paid.
      EXPECT_EQ(1, state.model.cancelledDocuments);
      EXPECT_FALSE(state.model.document.has_value());
      EXPECT_NE(std::string::npos,
                again.output.find("CheckNumber=\"" +
                                  std::to_string(state.checks.journal[0].fnDocumentNumber) + "\""))
          << again.output;
      EXPECT_FALSE(core->getSession(deviceId)->documentAbandoned);
      // The settled mark leaves nothing behind for a later process.
      EXPECT_TRUE(std::filesystem::is_empty(marks.path()));
    }
  }
}

// A mark left by an earlier process for a register that shows no open document (another
// program settled it meanwhile): the mark goes, nothing is sent for it, and the sale goes on.
TEST_F(CheckFormingTest, AMarkFromAnEarlierProcessWithNothingOpenIsDroppedQuietly) {
  // The mark is written by hand after a clean disconnect, so the register has no open document
  // when the next connection finds it.
  zr24_test::TempFolder marks("zr24-marks");
  RegisterEmulator emulator;
  ASSERT_TRUE(emulator.startTcp(&error_)) << error_;
  emulator.withState([](EmulatorState& state) {
    zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
  });
  DriverCore core(nullptr, marks.path());
  OperationHandler handler(&core);
  const OperationExecutionResult connected = handler.execute(
      operations::kConnectEquipment, zr24_check_test::connectRequestXml(emulator.port(), 400, true));
  ASSERT_TRUE(connected.ok) << connected.message;
  ASSERT_FALSE(core.getSession(connected.output)->documentAbandoned);
  ASSERT_TRUE(handler.execute(operations::kDisconnectEquipment,
                              "<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"" +
                                  connected.output + "\"/>")
                  .ok);
  // Written with the device id from the first connect; the reconnect reuses that id.
  DocumentMarks(marks.path()).set(connected.output);  // as the earlier process left it

  ASSERT_TRUE(handler
                  .execute(operations::kConnectEquipment,
                           zr24_check_test::connectRequestXml(emulator.port(), 400, true))
                  .ok);
  // The reconnect reads the mark into the session before any check is made.
  EXPECT_TRUE(core.getSession(connected.output)->documentAbandoned);
  const OperationExecutionResult sold = handler.execute(
      operations::kProcessCheck, zr24_check_test::checkRequest(connected.output, saleOf(2)));
  ASSERT_TRUE(sold.ok) << sold.message;
  // With nothing open no cancel is sent; the sale clears the flag and deletes the mark.
  EXPECT_EQ(0, emulator.timesReceived(kCmdCancel));
  EXPECT_EQ(1u, emulator.stateSnapshot().checks.journal.size());
  EXPECT_FALSE(core.getSession(connected.output)->documentAbandoned);
  EXPECT_TRUE(std::filesystem::is_empty(marks.path()));
}

// A refused close is cancelled once and reported with code 3006, which is also kept as the
// session's last error code.
TEST_F(CheckFormingTest, RefusedCloseIsCancelledAndFails) {
  start(FfdProfile::kFfd12);
  emulator_.addFault(FaultRule::on(kCmdClose).nth(1).deviceError("01"));
  const OperationExecutionResult result = run(saleOf(3));
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ(1, emulator_.timesReceived(kCmdClose));
  EXPECT_EQ(1, emulator_.timesReceived(kCmdCancel));
  EXPECT_TRUE(journal().empty());
  EXPECT_FALSE(documentOpen());
  EXPECT_EQ(3006, session().lastErrorCode);
  EXPECT_EQ(DeviceState::kReady, session().state);
}

TEST_F(CheckFormingTest, RefusedSilentPositionCancelsWithoutClosing) {
  // The same fault under both reply timings, on one connection.
  for (ReplyTiming timing : {ReplyTiming::kImmediate, ReplyTiming::kHeldUntilAwaited}) {
    SCOPED_TRACE(timing == ReplyTiming::kImmediate ? "immediate" : "held");
    // The emulator's port is 0 until start() has run, so the connect is made only on the first
    // pass.
    if (emulator_.port() == 0) start(FfdProfile::kFfd12);
    emulator_.setReplyTiming(timing);
    emulator_.clearFaults();
    emulator_.clearRecords();
    // The second of four positions is refused.
    emulator_.addFault(FaultRule::on(kCmdPosition).nth(2).deviceError("03"));
    const OperationExecutionResult result = run(saleOf(4));
    ASSERT_FALSE(result.ok);
    // The message carries the text "0x42".
    EXPECT_NE(std::string::npos, result.message.find("0x42")) << result.message;
    EXPECT_EQ(0, emulator_.timesReceived(kCmdClose));
    EXPECT_EQ(1, emulator_.timesReceived(kCmdCancel));
    // All four positions reach the register even though the second is refused, and none is sent
    // again.
    EXPECT_EQ(4, emulator_.timesReceived(kCmdPosition));  // each sent once
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(session().packetModeActive);
    EXPECT_FALSE(documentOpen());
  }
}

// A packet-mode text document whose first line's reply never comes fails at the read that
// confirms its lines, and leaves nothing owed on the link: the next text document and the
// next check on the same connection go through.
TEST_F(CheckFormingTest, LostLineReplyOfATextDocumentStopsOnlyThatDocument) {
  // With replies held until awaited, the first line request of the first text document never gets
  // a reply.
  start(FfdProfile::kFfd12);
  emulator_.setReplyTiming(ReplyTiming::kHeldUntilAwaited);
  // nth(1) hits only the first document's first line, so the second document's lines all get
  // replies.
  emulator_.addFault(FaultRule::on(0x40).nth(1).silent());
  const std::string document = "<PrintTextDocumentRequest version=\"1.0\" deviceId=\"" +
                               deviceId_ +
                               "\"><Line type=\"TextString\" data=\"первая\"/>"
                               "<Line type=\"TextString\" data=\"вторая\"/>"
                               "</PrintTextDocumentRequest>";
  const OperationExecutionResult first =
      handler_.execute(operations::kPrintTextDocument, document);
  // The failure stops at the text document; no check close is sent for it.
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(0, emulator_.timesReceived(kCmdClose));

  const OperationExecutionResult second =
      handler_.execute(operations::kPrintTextDocument, document);
  EXPECT_TRUE(second.ok) << second.message;

  // A check on the same link succeeds afterwards, so the first document left no reply owed on the
  // link.
  const OperationExecutionResult check = run(saleOf(3));
  EXPECT_TRUE(check.ok) << check.message;
  EXPECT_EQ(1U, journal().size());
  EXPECT_FALSE(documentOpen());
  EXPECT_FALSE(session().packetModeActive);
}

// A refused position leads to a cancel that the register refuses every time; the session is marked
// abandoned and the message says the document may stay open.
TEST_F(CheckFormingTest, FailedCancelMarksTheSessionAndSaysSo) {
  start(FfdProfile::kFfd12, false);
  emulator_.addFault(FaultRule::on(kCmdPosition).nth(1).deviceError("03"));
  emulator_.addFault(FaultRule::on(kCmdCancel).every().deviceError("01"));
  const OperationExecutionResult result = run(saleOf(2));
  ASSERT_FALSE(result.ok);
  EXPECT_NE(std::string::npos, result.message.find("может оставаться открытым")) << result.message;
  EXPECT_TRUE(session().documentAbandoned);
  // Three cancels mean the cancel is retried while commands inside the document are not.
  EXPECT_EQ(3, emulator_.timesReceived(kCmdCancel));  // the cancel keeps its retries
  EXPECT_TRUE(journal().empty());
}

// The open gets no reply but the document was opened; one cancel closes it.
TEST_F(CheckFormingTest, OpenWithoutReplyIsCancelledOnce) {
  start(FfdProfile::kFfd12);
  emulator_.addFault(FaultRule::on(kCmdOpen).nth(1).silent());
  const OperationExecutionResult result = run(saleOf(1));
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(1, emulator_.timesReceived(kCmdOpen));
  EXPECT_EQ(1, emulator_.timesReceived(kCmdCancel));
  EXPECT_FALSE(documentOpen());
  EXPECT_TRUE(journal().empty());
}

// An open that the register never carried out and never answered: the status shows no
// document, so nothing is cancelled and nothing is said to remain open.
TEST_F(CheckFormingTest, OpenWithoutReplyAndNothingOpenedIsNotCancelled) {
  // notExecuted() means the register never opened the document, so the status read finds nothing
  // to cancel.
  start(FfdProfile::kFfd12);
  emulator_.addFault(FaultRule::on(kCmdOpen).nth(1).notExecuted().silent());
  const OperationExecutionResult result = run(saleOf(1));
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(std::string::npos, result.message.find("может оставаться открытым"))
      << result.message;
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCancel));
  EXPECT_FALSE(session().documentAbandoned);
  EXPECT_FALSE(documentOpen());
  EXPECT_TRUE(journal().empty());
  // The next sale on the same connection goes through, since nothing was left open or marked.
  ASSERT_TRUE(run(saleOf(1)).ok);
  EXPECT_EQ(1u, journal().size());
}

// Each of the four commands inside the document gets one reply with a bad checksum; the check
// fails with no resend and no close.
TEST_F(CheckFormingTest, CommandsInsideTheDocumentAreSentOnce) {
  // Packet mode is off under FFD 1.05, so each command waits for its own reply.
  start(FfdProfile::kFfd105, false);
  const std::uint8_t commands[] = {0x57, kCmdPosition, kCmdPayment, 0x24};
  for (std::uint8_t command : commands) {
    SCOPED_TRACE(static_cast<int>(command));
    emulator_.clearFaults();
    emulator_.clearRecords();
    emulator_.addFault(FaultRule::on(command).nth(1).corrupt(zr24_emulator::ReplyCorruption::kBadChecksum));
    CheckPlan plan = saleOf(1);
    // Additional attributes at check and position level are added beside the position and the
    // payment.
    plan.parameters.push_back({"AdditionalAttribute", "x"});
    Position p;
    p.price = 0;
    p.amount = 0;
    p.extra = {{"AdditionalAttribute", "y"}};
    // The zero-priced position is put first, before saleOf's position.
    plan.positions.insert(plan.positions.begin(), fiscal(p));
    const OperationExecutionResult result = run(plan);
    ASSERT_FALSE(result.ok);
    // Exactly one receipt of the corrupted command: nothing inside the document is sent twice.
    EXPECT_EQ(1, emulator_.timesReceived(command));
    EXPECT_EQ(0, emulator_.timesReceived(kCmdClose));
    EXPECT_TRUE(journal().empty());
    // The failed document does not stay open in the emulator.
    EXPECT_FALSE(documentOpen());
  }
}

// ---- Refusals before the document is opened ----

TEST_F(CheckFormingTest, BadPackagesAreRefusedBeforeTheOpen) {
  // Each case corrupts one field of a parsed request; the driver must refuse it with 3006, naming
  // the field, before any open or 0x12 request.
  start(FfdProfile::kFfd12);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using Dto = zr24_contracts::dto::ProcessCheckRequestDto;
  struct Case {
    const char* name;
    void (*change)(Dto&);
    const char* text;
  };
  // Static, because the lambdas below have no capture so they can turn into function pointers, and
  // only objects with static storage can be reached without a capture.
  static double s_nan, s_inf;
  s_nan = nan;
  s_inf = inf;
  const Case cases[] = {
      {"quantity NaN", [](Dto& d) { d.checkPackage.positions[0].quantity = s_nan; }, "Quantity"},
      {"price infinite", [](Dto& d) { d.checkPackage.positions[0].priceWithDiscount = s_inf; },
       "PriceWithDiscount"},
      {"discount NaN", [](Dto& d) { d.checkPackage.positions[0].discountAmount = s_nan; },
       "DiscountAmount"},
      {"cash infinite", [](Dto& d) { d.checkPackage.cash = s_inf; }, "Cash"},
      {"operation type 0", [](Dto& d) { d.checkPackage.parameters.operationType = 0; },
       "OperationType"},
      {"operation type 5", [](Dto& d) { d.checkPackage.parameters.operationType = 5; },
       "OperationType"},
      {"frame byte in name", [](Dto& d) { d.checkPackage.positions[0].name = "a\x1C" "b"; },
       "Name"},
      {"ETX in cashier", [](Dto& d) { d.checkPackage.parameters.cashierName = "a\x03"; },
       "CashierName"},
      {"STX in barcode data",
       [](Dto& d) {
         // A barcode position whose decoded bytes are the ones the comment below shows, which the
         // paper check rejects.
         zr24_contracts::dto::CheckPositionDto b;
         b.kind = zr24_contracts::dto::CheckPositionKind::Barcode;
         b.barcodeType = "QR";
         b.barcodeValueBase64 = "AgM=";  // 0x02 0x03
         d.checkPackage.positions.push_back(b);
       },
       "Barcode"},
      {"two electronic entries, one without amount",
       [](Dto& d) {
         // Two entries where only the first has an amount; more than one entry then needs an
         // amount on each.
         d.checkPackage.electronicPaymentInfo.resize(2);
         d.checkPackage.electronicPaymentInfo[0].amount = 10;
       },
       "ElectronicPaymentInfo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearRecords();
    auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(
        zr24_check_test::checkRequest(deviceId_, saleOf(1)));
    ASSERT_TRUE(parsed.ok) << parsed.errorMessage;
    c.change(parsed.value);
    // The request goes straight to the core, since the corrupted values could not be written into
    // the XML the dispatcher parses.
    const auto result = core_.processCheck(parsed.value);
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    EXPECT_NE(std::string::npos, result.message.find(c.text)) << result.message;
    EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
    EXPECT_EQ(0, emulator_.timesReceived(0x12));
    // A refusal before the open leaves the session ready.
    EXPECT_EQ(DeviceState::kReady, session().state);
  }
  // An electronic check does not look at its barcodes.
  auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(
      zr24_check_test::checkRequest(deviceId_, saleOf(1)));
  // cases[8] is the barcode case, so it must stay at that index in the table.
  cases[8].change(parsed.value);
  parsed.value.electronically = true;
  // The same barcode passes when the check is electronic, because an electronic check never
  // decodes its barcodes.
  EXPECT_TRUE(core_.processCheck(parsed.value).ok);
}

// A correction with faulty data, or with an unsupported taxation system or operation type, is
// refused before kCmdCorrection or kCmdOpen is sent.
TEST_F(CheckFormingTest, CorrectionDataAndTaxationAreCheckedFirst) {
  start(FfdProfile::kFfd12);
  using Dto = zr24_contracts::dto::ProcessCheckRequestDto;
  struct Case {
    const char* name;
    void (*change)(Dto&);
    const char* text;
  };
  const Case cases[] = {
      {"no date", [](Dto& d) { d.checkPackage.parameters.correctionData.date.clear(); },
       "В CorrectionData обязательно поле Date"},
      {"type 1 without number",
       [](Dto& d) { d.checkPackage.parameters.correctionData.number.clear(); },
       "В CorrectionData поле Number обязательно для Type=1 (по предписанию)"},
      {"taxation 8", [](Dto& d) { d.checkPackage.parameters.taxationSystem = 8; },
       "TaxationSystem=8"},
      {"operation type 5", [](Dto& d) { d.checkPackage.parameters.operationType = 5; },
       "Неподдерживаемый тип операции для чека коррекции"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearRecords();
    auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(
        zr24_check_test::checkRequest(deviceId_, saleOf(1)));
    ASSERT_TRUE(parsed.ok);
    // Every case starts from complete correction data with type 1, so each change removes or
    // breaks just one rule.
    parsed.value.checkPackage.parameters.correctionData = {1, "d", "2024-01-01", "5"};
    c.change(parsed.value);
    const auto result = core_.processCorrectionCheck(parsed.value);
    ASSERT_FALSE(result.ok);
    // The message must contain the full Russian text of the case.
    EXPECT_NE(std::string::npos, result.message.find(c.text)) << result.message;
    EXPECT_EQ(0, emulator_.timesReceived(kCmdCorrection));
    EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));
  }
}

// With one storage reply forced every time, the driver knows no FFD version: corrections and
// marked goods are refused, while a plain sale still goes out.
TEST_F(CheckFormingTest, UnknownFfdWithUsableStorageRefusesCorrectionsAndMarkedGoods) {
  start(FfdProfile::kFfd12);
  // Every 0x78 request with sub "14" gets the reply fields "14" and "1", whatever the register
  // holds.
  emulator_.addFault(FaultRule::on(0x78).sub("14").every().replyWith({"14", "1"}));
  // Marking the cache as not loaded makes the driver read the versions again, so it meets the
  // forced reply.
  KktInfoCache stale = session().kktInfo;
  stale.loaded = false;
  registry().updateKktInfo(deviceId_, stale);

  CheckPlan correction = saleOf(1);
  correction.parameterChildren =
      element("CorrectionData", {{"Type", "0"}, {"Date", "2024-03-05"}});
  OperationExecutionResult result = run(correction, true);
  ASSERT_FALSE(result.ok);
  // The refusal names the FFD version, and neither open command is sent.
  EXPECT_NE(std::string::npos, result.message.find("Версия ФФД")) << result.message;
  EXPECT_EQ(0, emulator_.timesReceived(kCmdCorrection));
  EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));

  CheckPlan marked = saleOf(1);
  Position p;
  p.extra = {{"MarkingCode", "MDEwNDYwNzQyODc1ODUyMjIxMjE="}};
  marked.positions = {fiscal(p)};
  result = run(marked);
  ASSERT_FALSE(result.ok);
  // The marked sale is refused with a message about marking before the open.
  EXPECT_NE(std::string::npos, result.message.find("маркировки")) << result.message;
  EXPECT_EQ(0, emulator_.timesReceived(kCmdOpen));

  // A plain sale still goes out (with the sale rules of no known version).
  result = run(saleOf(1));
  EXPECT_TRUE(result.ok) << result.message;
}

// ---- Guards ----

TEST_F(CheckFormingTest, AnExceptionInsideTheDocumentStillCancelsAndRestores) {
  // A send that throws once the document is open must still end with the document cancelled and
  // the session, packet mode and transport timing put back.
  start(FfdProfile::kFfd12);
  // The copy of the shared pointer keeps the log alive for the emulator's handler, which outlives
  // this scope.
  std::shared_ptr<zr24_driver_test::TransportLog> log = log_;
  emulator_.configureCommands([log](zr24_emulator::CommandTable& table) {
    // The original open handler is copied before it is replaced, so the wrapper can still carry
    // out the open.
    zr24_emulator::Handler open = *table.find(kCmdOpen);
    table.set(kCmdOpen, [open, log](const zr24_emulator::Request& r, EmulatorState& s) {
      // The flag is set while the register opens the document, so the driver's next frame, already
      // inside the document, throws.
      log->throwOnNextSend = true;  // the driver's next frame, inside the document, throws
      return open(r, s);
    });
  });
  // The exception reaches the caller, so the driver's guards must work while it unwinds.
  EXPECT_THROW(run(saleOf(2)), std::runtime_error);
  EXPECT_EQ(DeviceState::kReady, session().state);
  EXPECT_FALSE(session().packetModeActive);
  // The transport has no deadline left running, and overrideMs is back at -1.
  EXPECT_FALSE(log_->deadlineActive);
  EXPECT_EQ(-1, log_->overrideMs);
  // One cancel was sent during the unwinding, and the register holds no open document and no
  // check.
  EXPECT_EQ(1, emulator_.timesReceived(kCmdCancel));
  EXPECT_FALSE(documentOpen());
  EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace zr24_driver
