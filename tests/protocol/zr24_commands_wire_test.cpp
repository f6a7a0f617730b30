// Field layouts of every command method: the command code and the exact fields that reach
// the wire, checked against tables written out here byte for byte (CP866 spelled as bytes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/zr24_check_types.h"
#include "protocol/zr24_commands_test_support.h"
#include "protocol/zr24_protocol.h"

namespace {

using zr24_commands_test::ScriptedRegisterLink;
using zr24_protocol::Zr24ExecOptions;
using zr24_protocol::Zr24Protocol;

// UTF-8 inputs and their CP866 bytes.
const std::string kOperator = "Кассир Петров";
// Each *Cp constant spells out, byte for byte, what the engine must send for the UTF-8 text above
// it. The tables below compare fields with these bytes and never call the converter, so the
// expected values do not depend on the engine's own code-page table.
const std::string kOperatorCp = "\x8A\xA0\xE1\xE1\xA8\xE0\x20\x8F\xA5\xE2\xE0\xAE\xA2";
const std::string kAddress = "Москва, ул. Ленина, 1";
const std::string kAddressCp =
    "\x8C\xAE\xE1\xAA\xA2\xA0\x2C\x20\xE3\xAB\x2E\x20\x8B\xA5\xAD\xA8\xAD\xA0\x2C\x20\x31";
const std::string kLocation = "Торговый зал";
const std::string kLocationCp = "\x92\xAE\xE0\xA3\xAE\xA2\xEB\xA9\x20\xA7\xA0\xAB";
const std::string kRomashka = "Ромашка";
const std::string kRomashkaCp = "\x90\xAE\xAC\xA0\xE8\xAA\xA0";
const std::string kBuyer = "Покупатель";
const std::string kBuyerCp = "\x8F\xAE\xAA\xE3\xAF\xA0\xE2\xA5\xAB\xEC";

using zr24_commands_test::waitOnce;

// Builds a std::tm from calendar values. tm_mon counts from 0 and tm_year from 1900, so makeTm(5,
// 3, 2024) gives tm_mon 2 and tm_year 124. All other fields stay zero. The expected wire texts
// below carry only day, month, two-digit year, hour, minute and second.
std::tm makeTm(int day, int month, int year, int hour = 0, int minute = 0, int second = 0) {
  std::tm value{};
  value.tm_mday = day;
  value.tm_mon = month - 1;
  value.tm_year = year - 1900;
  value.tm_hour = hour;
  value.tm_min = minute;
  value.tm_sec = second;
  return value;
}

using Send = std::function<bool(const Zr24Protocol&, ScriptedRegisterLink&, std::string*)>;

// One row of a layout table: the call to make, plus the command code and the complete field list
// its single request must carry. Fields are compared as a whole vector, so the count, the order
// and any empty pieces all matter.
struct LayoutCase {
  std::string name;
  Send send;
  int command;
  std::vector<std::string> fields;
};

// Every case gets a fresh link and engine, so no packet id or recorded request carries over from
// an earlier row. The default responder answers every command with ok, so a failing call points at
// the method itself.
void expectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRegisterLink link;
    Zr24Protocol protocol;
    std::string error;
    // An ASSERT inside the loop returns from the function, so the first failing row also skips
    // every row after it.
    ASSERT_TRUE(c.send(protocol, link, &error)) << error;
    // A count other than one would mean the method sent extra commands, or none at all, for one
    // call.
    ASSERT_EQ(1u, link.requests().size());
    EXPECT_EQ(c.command, link.requests()[0].command);
    EXPECT_EQ(c.fields, link.requests()[0].fields);
  }
}

TEST(CommandLayout, ShiftReportAndClockCommands) {
  // 5 March 2024 at midnight. The date fields below show it as 050324: day, month and two-digit
  // year.
  zr24_protocol::Zr24Date date{makeTm(5, 3, 2024)};
  // Only hour, minute and second of this tm reach the wire, so 14:03:07 goes out as 140307. Its
  // date parts appear in no field.
  zr24_protocol::Zr24Time time{makeTm(0, 1, 1900, 14, 3, 7)};
  expectLayouts({
      {"open shift", [](auto& p, auto& l, auto* e) {
         // The three texts go out in CP866. They are followed by a fourth, empty field that no
         // argument of this call feeds.
         return p.openShift(l, kOperator, kAddress, kLocation, e, 1);
       }, 0x23, {kOperatorCp, kAddressCp, kLocationCp, ""}},
      {"open shift without address and location", [](auto& p, auto& l, auto* e) {
         // Empty address and location keep their places as empty fields, so the count stays at
         // four. Compare closeFn below, which drops empty texts.
         return p.openShift(l, kOperator, "", "", e, 1);
       }, 0x23, {kOperatorCp, "", "", ""}},
      {"close shift", [](auto& p, auto& l, auto* e) {
         // Close shift puts a literal 0 between the operator and the address. None of the
         // arguments supplies that field.
         return p.closeShift(l, kOperator, kAddress, kLocation, e, 1);
       }, 0x21, {kOperatorCp, "0", kAddressCp, kLocationCp}},
      {"close shift with empty texts", [](auto& p, auto& l, auto* e) {
         // An empty operator is not refused; it goes out as an empty first field.
         return p.closeShift(l, "", "", "", e, 1);
       }, 0x21, {"", "0", "", ""}},
      {"x-report", [](auto& p, auto& l, auto* e) { return p.printXReport(l, kOperator, e, 1); },
       0x20, {kOperatorCp}},
      {"settlements report", [](auto& p, auto& l, auto* e) {
         // Three fields, without the trailing empty field that the open-shift layout has.
         return p.reportCurrentStatus(l, kOperator, kAddress, kLocation, e, 1);
       }, 0x59, {kOperatorCp, kAddressCp, kLocationCp}},
      {"fiscal-storage copy", [](auto& p, auto& l, auto* e) {
         // The document number goes out as decimal text, so 42 becomes "42".
         return p.printFnReceiptCopy(l, 42, e, 1);
       }, 0x99, {"42"}},
      {"fiscal-storage copy, negative number", [](auto& p, auto& l, auto* e) {
         // A negative number is not refused before sending; it keeps its minus sign, so -7 becomes
         // "-7".
         return p.printFnReceiptCopy(l, -7, e, 1);
       }, 0x99, {"-7"}},
      {"set clock", [date, time](auto& p, auto& l, auto* e) {
         // Date first, then time, each as six digits (ddmmyy and hhmmss) taken from the tm values
         // above.
         return p.setDateTime(l, date, time, e, 1);
       }, 0x14, {"050324", "140307"}},
      {"start of work", [date, time](auto& p, auto& l, auto* e) {
         // Start of work has the same two-field layout as setting the clock, only under command
         // 0x10 instead of 0x14.
         return p.commandStart(l, date, time, e, 1);
       }, 0x10, {"050324", "140307"}},
      {"cancel document", [](auto& p, auto& l, auto* e) { return p.cancelDocument(l, e, 1); },
       0x32, {}},
  });
}

TEST(CommandLayout, DocumentCommands) {
  zr24_protocol::OpenDocumentExRequest open;
  // 0x92 is 146 in decimal. Document types go out as decimal text, which is where the "146" in the
  // open-sale-check row comes from.
  open.documentType = 0x92;
  open.number2 = 1;
  open.operatorName = kOperator;
  open.number4 = 0;
  open.taxationSystem = 3;
  open.saleAddress = kAddress;

  zr24_protocol::CloseDocumentExRequest close;
  close.closeMode = 5;
  close.customerContact = "buyer@example.ru";
  // The flag goes out as "1" here and as "0" in the defaults row below.
  close.operationOnline = true;
  close.saleLocation = kLocation;
  close.automatNumber = "A-17";
  close.userAttributeName = kRomashka;
  close.userAttributeValue = "42";
  close.customerInfo = kBuyer;
  close.customerInn = "500100732259";
  close.customerBirthDate = "\xB1\xB2";  // digits prepared by the caller, sent as they are
  // A citizenship of 0 gives an empty twelfth field, while document type code 21 goes out as "21".
  // In both places a zero value is sent as an empty field.
  close.customerCitizenship = 0;
  close.customerDocumentTypeCode = 21;
  close.customerDocumentData = "4510 123456";
  close.customerAddress = kAddress;

  zr24_protocol::PrintRequisiteRequest requisite;
  // The two numbers and four texts go out in this order. Only the Cyrillic texts change bytes; "b"
  // and "c" stay as they are.
  requisite.number1 = 3;
  requisite.number2 = 4;
  requisite.text3 = kRomashka;
  requisite.text4 = "b";
  requisite.text5 = "c";
  requisite.text6 = kBuyer;

  zr24_protocol::OfdRequisiteRequest ofd;
  ofd.tag = 1171;
  ofd.number2 = 0;
  ofd.value = "+79001234567";

  // The same call is made under both options to show how packet mode changes the document-type
  // field.
  const zr24_protocol::OpenDocumentOptions packet{true};
  const zr24_protocol::OpenDocumentOptions plain{false};
  expectLayouts({
      {"open, packet mode sets 0x10", [packet](auto& p, auto& l, auto* e) {
         // Type 4 goes out as "20" because packet mode adds the 0x10 bit: 4 | 0x10 = 0x14 = 20.
         return p.openDocument(l, 4, kOperator, packet, e, waitOnce());
       }, 0x30, {"20", "0", kOperatorCp, "0"}},
      {"open electronic cash-out in packet mode", [packet](auto& p, auto& l, auto* e) {
         // 0x85 | 0x10 = 0x95, which is 149 in decimal.
         return p.openDocument(l, 0x85, "", packet, e, waitOnce());
       }, 0x30, {"149", "0", "", "0"}},
      {"open with 0x10 already set, packet mode", [packet](auto& p, auto& l, auto* e) {
         // 0x14 already has the 0x10 bit, so adding it changes nothing and the field stays at 20.
         return p.openDocument(l, 0x14, "", packet, e, waitOnce());
       }, 0x30, {"20", "0", "", "0"}},
      {"open with 0x10 already set, no packet mode", [plain](auto& p, auto& l, auto* e) {
         // Without packet mode the type goes out exactly as given. The bit already in 0x14 is not
         // cleared, so the field is still 20.
         return p.openDocument(l, 0x14, "", plain, e, waitOnce());
       }, 0x30, {"20", "0", "", "0"}},
      {"open sale check", [open](auto& p, auto& l, auto* e) {
         return p.openDocumentEx(l, open, e, waitOnce());
       }, 0x30, {"146", "1", kOperatorCp, "0", "3", kAddressCp}},
      {"close", [](auto& p, auto& l, auto* e) { return p.closeDocument(l, e, waitOnce()); },
       0x31, {"0"}},
      {"close with customer requisites", [close](auto& p, auto& l, auto* e) {
         // The third argument is nullptr, and the call must still succeed. The fifth field is
         // empty because no request member feeds it.
         return p.closeDocumentEx(l, close, nullptr, e, waitOnce());
       }, 0x31,
       {"5", "buyer@example.ru", "1", kLocationCp, "", "A-17", kRomashkaCp, "42", kBuyerCp,
        "500100732259", "\xB1\xB2", "", "21", "4510 123456", kAddressCp}},
      {"close with defaults", [](auto& p, auto& l, auto* e) {
         // A default request still sends all fifteen fields. Only closeMode and operationOnline
         // produce "0"; every other default goes out empty.
         return p.closeDocumentEx(l, zr24_protocol::CloseDocumentExRequest{}, nullptr, e,
                                  waitOnce());
       }, 0x31, {"0", "", "0", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"text line", [](auto& p, auto& l, auto* e) {
         // The converted text comes first, then the number as decimal text.
         return p.printTextLine(l, kRomashka, 3, e, waitOnce());
       }, 0x40, {kRomashkaCp, "3"}},
      {"empty text line", [](auto& p, auto& l, auto* e) {
         // An empty line is kept as an empty first field, not dropped.
         return p.printTextLine(l, "", 0, e, waitOnce());
       }, 0x40, {"", "0"}},
      {"QR code", [](auto& p, auto& l, auto* e) {
         // The second field depends on the whole type string. "8" and "7" give "5", while "81" and
         // "2" give "2", so a type is not judged by its first character. The data goes out
         // unchanged, including '=' and '&'.
         return p.printBarcode(l, "8", "t=20240101T1200&s=10.00", e, waitOnce());
       }, 0x41, {"2", "5", "40", "8", "t=20240101T1200&s=10.00"}},
      {"PDF417", [](auto& p, auto& l, auto* e) {
         return p.printBarcode(l, "7", "abc", e, waitOnce());
       }, 0x41, {"2", "5", "40", "7", "abc"}},
      {"two-character code beginning with 8", [](auto& p, auto& l, auto* e) {
         return p.printBarcode(l, "81", "abc", e, waitOnce());
       }, 0x41, {"2", "2", "40", "81", "abc"}},
      {"linear barcode, data bytes unconverted", [](auto& p, auto& l, auto* e) {
         // Barcode data skips the CP866 conversion: 0x80, 0xC8 and 0xFF, which are not valid
         // UTF-8, arrive unchanged. In the position extras, by contrast, such bytes turn into
         // question marks.
         return p.printBarcode(l, "2", "\x80\xC8\xFF", e, waitOnce());
       }, 0x41, {"2", "2", "40", "2", "\x80\xC8\xFF"}},
      {"printed requisite", [requisite](auto& p, auto& l, auto* e) {
         return p.printRequisite(l, requisite, e, waitOnce());
       }, 0x49, {"3", "4", kRomashkaCp, "b", "c", kBuyerCp}},
      {"tagged requisite: value in field 4, field 3 empty", [ofd](auto& p, auto& l, auto* e) {
         // The tag goes out as decimal text in field 1. Field 3 stays empty and the value travels
         // in field 4.
         return p.printOfdRequisite(l, ofd, e, waitOnce());
       }, 0x57, {"1171", "0", "", "+79001234567"}},
  });
}

zr24_protocol::PositionExtrasRequest sampleExtras() {
  zr24_protocol::PositionExtrasRequest extras;
  // Bytes above 0x7F in the payload reach the wire unchanged, unlike additionalAttribute below,
  // which goes through conversion.
  extras.goodCodePayload = "\x44\x4D\x80\xFF";
  extras.additionalAttribute = "\x80\xFF";  // not UTF-8: each byte becomes "?"
  // The mask goes out as "64" in field 4. Field 3 stays empty because no member feeds it.
  extras.agentTypeMask = 64;
  extras.vendorInn = "7701234567";
  extras.vendorPhone = "+79990000001";
  extras.vendorName = kRomashka;
  extras.acquirerOperatorAddress = kAddress;
  extras.acquirerOperatorInn = "7702000000";
  extras.acquirerOperatorName = "Банк";
  extras.acquirerOperatorPhone = "+79990000002";
  extras.agentOperation = "Операция";
  extras.agentPhone = "+79990000003";
  extras.paymentProcessorPhone = "+79990000004";
  extras.identifierFoiv = "030";
  // An eight-digit date, which passes through unchanged; its own test below covers malformed
  // dates.
  extras.documentDate = "01022025";
  extras.documentNumber = "123/45";
  extras.attributeValue = "Значение";
  return extras;
}

zr24_protocol::FiscalPositionRequest samplePosition() {
  zr24_protocol::FiscalPositionRequest position;
  position.name = "Товар №1";
  // Doubles go out in their shortest decimal form: 2.5, 100.25, 10.5 and 1.25 carry no padding
  // zeros.
  position.quantity = 2.5;
  position.price = 100.25;
  position.vatCode = 7;
  position.text6 = "\xC8";  // sent as it is
  position.department = 3;
  position.discountKind = 2;
  position.unitText = "шт";
  position.discountValue = 10.5;
  position.paymentMethod = 4;
  position.calculationSubject = 1;
  position.countryOfOrigin = "643";
  position.customsDeclaration = "10702070/010120/0000001";
  position.exciseAmount = 1.25;
  // All three decimals of 240.125 survive, so amounts are neither rounded nor cut to two places.
  position.amount = 240.125;
  return position;
}

TEST(CommandLayout, PositionAndPaymentCommands) {
  const zr24_protocol::PositionExtrasRequest extras = sampleExtras();
  const zr24_protocol::FiscalPositionRequest position = samplePosition();
  // A non-empty quantityText goes out in place of the numeric quantity. The copy below clears it,
  // so that same position sends 0.75 instead.
  zr24_protocol::FiscalPositionRequest fractional = samplePosition();
  fractional.quantity = 0.75;
  fractional.quantityText = "3/4";
  zr24_protocol::FiscalPositionRequest decimal = fractional;
  decimal.quantityText.clear();

  // The CP866 bytes of position.name above.
  const std::string positionName = "\x92\xAE\xA2\xA0\xE0\x20\xFC\x31";
  // The fields after the quantity, in request order: price, VAT code, text6, department, discount
  // kind, unit, discount value, payment method, calculation subject, country, customs declaration,
  // excise and amount.
  const std::vector<std::string> positionTail = {
      "100.25", "7", "\xC8", "3", "2", "\xE8\xE2", "10.5", "4", "1", "643",
      "10702070/010120/0000001", "1.25", "240.125"};
  // Name, an empty second field, the quantity, then the shared tail. The three position rows
  // differ only in the quantity text.
  auto positionFields = [&](const std::string& quantity) {
    std::vector<std::string> fields = {positionName, "", quantity};
    fields.insert(fields.end(), positionTail.begin(), positionTail.end());
    return fields;
  };

  expectLayouts({
      {"position extras", [extras](auto& p, auto& l, auto* e) {
         // Eighteen fields. The payload keeps its raw bytes, while the two bytes of
         // additionalAttribute each become "?".
         return p.setPositionExtras(l, extras, e, waitOnce());
       }, 0x24,
       {"\x44\x4D\x80\xFF", "??", "", "64", "7701234567", "+79990000001", kRomashkaCp,
        kAddressCp, "7702000000", "\x81\xA0\xAD\xAA", "+79990000002",
        "\x8E\xAF\xA5\xE0\xA0\xE6\xA8\xEF", "+79990000003", "+79990000004", "030", "01022025",
        "123/45", "\x87\xAD\xA0\xE7\xA5\xAD\xA8\xA5"}},
      {"position", [position](auto& p, auto& l, auto* e) {
         return p.addFiscalPosition(l, position, e, waitOnce());
       }, 0x42, positionFields("2.5")},
      {"position with a fractional quantity", [fractional](auto& p, auto& l, auto* e) {
         return p.addFiscalPosition(l, fractional, e, waitOnce());
       }, 0x42, positionFields("3/4")},
      {"position with the same quantity as a double", [decimal](auto& p, auto& l, auto* e) {
         return p.addFiscalPosition(l, decimal, e, waitOnce());
       }, 0x42, positionFields("0.75")},
  });
}

// A date must be eight characters of digits. A leading space counts as a zero, so " 1022025"
// becomes "01022025". Seven or nine characters, letters or an empty text all give an empty
// sixteenth field.
TEST(CommandLayout, IndustryDocumentDateOfPositionExtras) {
  const struct {
    const char* input;
    const char* wire;
  } kCases[] = {
      {"01022025", "01022025"},  {"31121999", "31121999"}, {" 1022025", "01022025"},
      {"0102202", ""},           {"010220251", ""},        {"ab022025", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    zr24_protocol::PositionExtrasRequest extras;
    extras.documentDate = c.input;
    ScriptedRegisterLink link;
    std::string error;
    // A malformed date does not fail the call; only its field goes out empty.
    ASSERT_TRUE(Zr24Protocol().setPositionExtras(link, extras, &error, waitOnce())) << error;
    // The count stays at 18 whatever the date, so index 15 always points at the date's position.
    ASSERT_EQ(18u, link.requests()[0].fields.size());
    EXPECT_EQ(c.wire, link.requests()[0].fields[15]);
  }
}

// Field 4 carries the payment method only for kind 1, even when the method is 0. For kinds 0 and
// 13 that field is empty, and field 3 is empty in every row. Amounts use the shortest decimal
// form: 10 goes out as "10", and 1e6 as "1000000" rather than in exponent form.
TEST(CommandLayout, PaymentMethodIsSentOnlyForElectronicEntries) {
  const struct {
    const char* name;
    int kind;
    double amount;
    int method;
    const char* identifiers;
    const char* information;
    std::vector<std::string> wire;
  } kCases[] = {
      {"cash", 0, 150.5, 0, "", "", {"0", "150.5", "", "", "", ""}},
      {"electronic with identifiers, method 0", 1, 99.99, 0, "ID-1", "",
       {"1", "99.99", "", "0", "ID-1", ""}},
      {"electronic with information only", 1, 10, 0, "", "Банк",
       {"1", "10", "", "0", "", "\x81\xA0\xAD\xAA"}},
      {"method set", 1, 10, 2, "", "", {"1", "10", "", "2", "", ""}},
      {"prepayment", 13, 1e6, 0, "", "", {"13", "1000000", "", "", "", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    zr24_protocol::PaymentRequest payment;
    payment.paymentKind = c.kind;
    payment.amount = c.amount;
    payment.paymentMethod = c.method;
    payment.identifiers = c.identifiers;
    payment.additionalInformation = c.information;
    ScriptedRegisterLink link;
    std::string error;
    // Each row uses a fresh engine and link, so requests()[0] is always this row's payment.
    ASSERT_TRUE(Zr24Protocol().registerPayment(link, payment, &error, waitOnce())) << error;
    EXPECT_EQ(0x47, link.requests()[0].command);
    EXPECT_EQ(c.wire, link.requests()[0].fields);
  }
}

TEST(CommandLayout, CorrectionCheckOpening) {
  zr24_protocol::OpenCorrectionCheckExRequest request;
  request.operatorName = kOperator;
  // Mask 9 goes out as "9" in field 7, right after the five total fields.
  request.correctionTypeMask = 9;
  request.correctionDate = "010225";
  request.correctionNumber = "17-К";
  request.correctionDescription = "Исправление";
  request.additionalAttribute = "attr";
  request.customerInfo = kBuyer;
  request.customerInn = "500100732259";
  request.userAttributeName = kRomashka;
  request.userAttributeValue = "v";
  zr24_protocol::OpenCorrectionCheckExRequest amounts = request;
  // The five totals fill fields 2 to 6. The VAT totals are split: the first six follow the
  // description and the last six close the layout, so each entry i goes out as 10.25 + i.
  amounts.totals = {1.5, 2, 3, 4, 5};
  for (std::size_t i = 0; i < amounts.vatTotals.size(); ++i) {
    amounts.vatTotals[i] = 10.0 + static_cast<double>(i) + 0.25;
  }

  // The number's ASCII part stays unchanged; only its Cyrillic letter turns into one CP866 byte.
  const std::string number = "17-\x8A";
  const std::string description = "\x88\xE1\xAF\xE0\xA0\xA2\xAB\xA5\xAD\xA8\xA5";
  // With all amounts zero, every amount field shows "0", unlike the short form, whose amount
  // fields stay empty.
  std::vector<std::string> zeros = {kOperatorCp, "0", "0", "0", "0", "0", "9", "010225", number,
                                    description};
  for (int i = 0; i < 6; ++i) zeros.push_back("0");
  for (const std::string& text : {std::string("attr"), kBuyerCp, std::string("500100732259"),
                                  kRomashkaCp, std::string("v")}) {
    zeros.push_back(text);
  }
  for (int i = 0; i < 6; ++i) zeros.push_back("0");

  // Twenty-seven fields: operator, 5 totals, mask, date, number, description, 6 VAT totals, 5
  // texts, 6 more VAT totals.
  const std::vector<std::string> withAmounts = {
      kOperatorCp, "1.5", "2", "3", "4", "5", "9", "010225", number, description,
      "10.25", "11.25", "12.25", "13.25", "14.25", "15.25",
      "attr", kBuyerCp, "500100732259", kRomashkaCp, "v",
      "16.25", "17.25", "18.25", "19.25", "20.25", "21.25"};

  zr24_protocol::OpenCorrectionCheckRequest shortForm;
  shortForm.operatorName = kOperator;
  shortForm.correctionTypeMask = 1;
  // An eight-character date is cut to its first six characters, so "31129912" goes out as
  // "311299".
  shortForm.correctionDate = "31129912";
  shortForm.correctionNumber = "5";

  expectLayouts({
      {"all amounts zero", [request](auto& p, auto& l, auto* e) {
         return p.openCorrectionCheckEx(l, request, e, waitOnce());
       }, 0x58, zeros},
      {"amounts in their positions", [amounts](auto& p, auto& l, auto* e) {
         return p.openCorrectionCheckEx(l, amounts, e, waitOnce());
       }, 0x58, withAmounts},
      {"short form", [shortForm](auto& p, auto& l, auto* e) {
         // Same command code as the long form, but only nine fields. The five amount fields stay
         // empty rather than "0".
         return p.openCorrectionCheck(l, shortForm, e, waitOnce());
       }, 0x58, {kOperatorCp, "", "", "", "", "", "1", "311299", "5"}},
  });
}

// Both forms apply the same rule to the date at index 7. Six digits pass unchanged, longer inputs
// are cut to six, and short, non-digit or empty inputs become an empty field.
TEST(CommandLayout, CorrectionDateIsRewrittenOrLeftEmpty) {
  const struct {
    const char* input;
    const char* wire;
  } kCases[] = {
      {"010225", "010225"}, {"01022599", "010225"}, {"01022", ""}, {"01a225", ""}, {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    zr24_protocol::OpenCorrectionCheckExRequest request;
    request.correctionDate = c.input;
    zr24_protocol::OpenCorrectionCheckRequest shortForm;
    shortForm.correctionDate = c.input;
    ScriptedRegisterLink link;
    std::string error;
    ASSERT_TRUE(Zr24Protocol().openCorrectionCheckEx(link, request, &error, waitOnce()));
    ASSERT_TRUE(Zr24Protocol().openCorrectionCheck(link, shortForm, &error, waitOnce()));
    // The fixed counts make index 7 point at the date in both layouts.
    ASSERT_EQ(27u, link.requests()[0].fields.size());
    ASSERT_EQ(9u, link.requests()[1].fields.size());
    EXPECT_EQ(c.wire, link.requests()[0].fields[7]);
    EXPECT_EQ(c.wire, link.requests()[1].fields[7]);
  }
}

TEST(CommandLayout, FiscalStorageCommands) {
  zr24_protocol::FnRegistrationWireParams params;
  params.fnReplaceFlag = 1;
  params.kktNumber = "0000000000012345";
  params.inn = "7701234567";
  params.taxationMask = 3;
  params.deviceModeMask = 8;
  params.operatorName = "\x8A\xA0";  // already CP866: must not be converted again
  params.date = zr24_protocol::Zr24Date{makeTm(5, 3, 2024)};
  params.time = zr24_protocol::Zr24Time{makeTm(0, 1, 1900, 14, 3, 7)};
  // Company and address texts are also sent as the raw bytes given, with no conversion.
  params.companyName1 = "\x8E\x8E\x8E";
  params.companyName2 = "2";
  params.saleAddress1 = "\xA3\x2E";
  params.saleAddress2 = "4";
  params.saleLocation = "5";
  params.automaticNumber = "6";
  params.ofdCompany = "7";
  params.ofdCompanyInn = "000000000000";
  params.senderEmail = "a@b.ru";
  params.fnsUrl = "www.nalog.gov.ru";
  // The mask goes out as "0". The layout then ends with a twentieth field, "2", which no member
  // above sets.
  params.additionalModeMask = 0;

  expectLayouts({
      {"registration", [params](auto& p, auto& l, auto* e) {
         return p.registerOrReregisterFn(l, params, nullptr, e, 1);
       }, 0x60,
       {"1", "0000000000012345", "7701234567", "3", "8", "\x8A\xA0", "050324", "140307",
        "\x8E\x8E\x8E", "2", "\xA3\x2E", "4", "5", "6", "7", "000000000000", "a@b.ru",
        "www.nalog.gov.ru", "0", "2"}},
      {"close, all texts", [](auto& p, auto& l, auto* e) {
         // closeFn leaves out empty texts instead of sending empty fields, so the request has one
         // to three fields.
         return p.closeFn(l, kOperator, kAddress, kLocation, nullptr, e, 1);
       }, 0x71, {kOperatorCp, kAddressCp, kLocationCp}},
      {"close, location without address", [](auto& p, auto& l, auto* e) {
         return p.closeFn(l, kOperator, "", kLocation, nullptr, e, 1);
       }, 0x71, {kOperatorCp, kLocationCp}},
      {"close, address without location", [](auto& p, auto& l, auto* e) {
         return p.closeFn(l, kOperator, kAddress, "", nullptr, e, 1);
       }, 0x71, {kOperatorCp, kAddressCp}},
      {"close, operator alone", [](auto& p, auto& l, auto* e) {
         return p.closeFn(l, kOperator, "", "", nullptr, e, 1);
       }, 0x71, {kOperatorCp}},
  });
}

// Every mark-code method sends command 0x79 and is told apart by its first field: "1" check, "0"
// status, "2" confirm, "3" close session. Attach instead begins with its check result.
TEST(CommandLayout, MarkingCodeCommands) {
  zr24_protocol::MarkCodeCheckRequest check;
  check.code = "$01$FF";
  check.number2 = 0;
  check.plannedStatus = 1;
  // The quantity is a text sent as given, so "1.000000" keeps its zeros and "1/3" stays a
  // fraction.
  check.quantity = "1.000000";
  check.measureOfQuantity = 0;
  check.mode = 0;
  zr24_protocol::MarkCodeCheckRequest fractional = check;
  fractional.quantity = "1/3";
  fractional.measureOfQuantity = 11;
  fractional.mode = 2;
  zr24_protocol::MarkCodeAttachRequest attach;
  attach.code = "$30$31";
  attach.plannedStatus = 2;
  attach.number3 = 0;
  attach.checkResult = 15;
  attach.measureOfQuantity = 11;

  expectLayouts({
      {"check", [check](auto& p, auto& l, auto* e) {
         return p.markCodeCheck(l, check, nullptr, e, waitOnce());
       }, 0x79, {"1", "$01$FF", "0", "1", "1.000000", "0", "0"}},
      {"check, fractional, not sent to the server", [fractional](auto& p, auto& l, auto* e) {
         return p.markCodeCheck(l, fractional, nullptr, e, waitOnce());
       }, 0x79, {"1", "$01$FF", "0", "1", "1/3", "11", "2"}},
      {"status", [](auto& p, auto& l, auto* e) {
         return p.markCodeGetStatus(l, nullptr, e, waitOnce());
       }, 0x79, {"0"}},
      {"confirm with 0", [](auto& p, auto& l, auto* e) {
         return p.markCodeConfirm(l, 0, e, waitOnce());
       }, 0x79, {"2", "0"}},
      {"confirm with 1", [](auto& p, auto& l, auto* e) {
         return p.markCodeConfirm(l, 1, e, waitOnce());
       }, 0x79, {"2", "1"}},
      {"close session", [](auto& p, auto& l, auto* e) {
         return p.markCodeCloseSession(l, e, waitOnce());
       }, 0x79, {"3"}},
      {"attach", [attach](auto& p, auto& l, auto* e) {
         // checkResult 15 appears twice: as the first field and again as the fifth.
         return p.markCodeAttach(l, attach, e, waitOnce());
       }, 0x79, {"15", "$30$31", "2", "0", "15", "11"}},
  });
}

TEST(CommandLayout, GenericDataRequestKeys) {
  expectLayouts({
      {"command with fields", [](auto& p, auto& l, auto* e) {
         std::string data;
         // The text after ':' is split at '|'. A trailing pipe adds an empty last field, so "1|"
         // gives {"1", ""}.
         return p.getDataKkt(l, "0x02:1|", &data, e);
       }, 0x02, {"1", ""}},
      {"upper-case X and lower-case digits", [](auto& p, auto& l, auto* e) {
         std::string data;
         // Both the prefix and the hex digits are read regardless of case. A key with no ':' or
         // '|' sends no fields.
         return p.getDataKkt(l, "0X0a", &data, e);
       }, 0x0A, {}},
      {"pipe after the code", [](auto& p, auto& l, auto* e) {
         std::string data;
         // A pipe right after the code starts the field list. Empty pieces between pipes are kept,
         // giving {"1", "", "3"}.
         return p.getDataKkt(l, "0x78|1||3", &data, e);
       }, 0x78, {"1", "", "3"}},
  });
}

}  // namespace
