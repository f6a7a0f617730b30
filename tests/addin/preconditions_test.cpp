// The facade's own checks of the device operations through the test host, without any
// register: each precondition in its order with its code, whether the call still reached the
// dispatcher (which logs every failed operation, and fails every one here: no register is
// connected), and the operations the dispatcher runs today (EquipmentParameters,
// GetLineLength) against the emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"
#include "fixtures/register_emulator/register_emulator.h"

namespace {

using zr24_addin::tVariant;
using zr24_test::AddinHost;
using zr24_test::LogWindow;
using zr24_test::toU16;
using zr24_test::toU8;
using zr24_test::VariantArray;
using zr24_test::variantText;

constexpr char16_t kInput[] = u"<InputParameters><Parameters CashierName=\"Иванов\"/></InputParameters>";
constexpr char16_t kCommentedMarker[] = u"<!-- <InputParameters --><Other/>";
constexpr char16_t kPackage[] =
    u"<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"К\"/>"
    u"<Positions><FiscalString Name=\"Хлеб\" Quantity=\"1\" PriceWithDiscount=\"50\" "
    u"AmountWithDiscount=\"50\" VATRate=\"20\"/></Positions><Payments Cash=\"50\"/></CheckPackage>";

struct Row {
  const char* name;
  const char16_t* method;
  std::vector<std::u16string> strings;  // the string parameters after the DeviceID
  int code;                 // the last error after the call, when not dispatched
  const char16_t* textEn;   // its English text
};

// Fills the method's parameters: DeviceID "NO-SUCH", then the strings, booleans and numbers
// in the method's own order.
VariantArray paramsFor(const Row& row) {
  const std::u16string method = row.method;
  VariantArray params(4);
  params.setString(0, u"NO-SUCH");
  if (method == u"ProcessCheck" || method == u"ProcessCorrectionCheck") {
    VariantArray check(4);
    check.setString(0, u"NO-SUCH");
    check.setBool(1, false);
    check.setString(2, row.strings.at(0));
    return check;
  }
  if (method == u"CashInOutcome") {
    VariantArray cash(3);
    cash.setString(0, u"NO-SUCH");
    cash.setString(1, row.strings.at(0));
    cash.setDouble(2, -150.25);
    return cash;
  }
  if (method == u"OperationFN") {
    VariantArray fn(3);
    fn.setString(0, u"NO-SUCH");
    fn.setInt(1, 1);
    fn.setString(2, row.strings.at(0));
    return fn;
  }
  if (method == u"ConfirmKM") {
    VariantArray confirm(3);
    confirm.setString(0, u"NO-SUCH");
    confirm.setString(1, row.strings.at(0));
    confirm.setInt(2, 0);
    return confirm;
  }
  const bool withOut = method == u"OpenShift" || method == u"CloseShift" ||
                       method == u"GetCurrentStatus" || method == u"RequestKM" ||
                       method == u"ReportCurrentStatusOfSettlements";
  VariantArray plain(1 + row.strings.size() + (withOut ? 1 : 0));
  plain.setString(0, u"NO-SUCH");
  for (std::size_t i = 0; i < row.strings.size(); ++i) plain.setString(i + 1, row.strings[i]);
  return plain;
}

class PreconditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.create(u"en", &error)) << error;
    host_.component()->SetLocale(u"en_US");
  }
  AddinHost host_;
};

TEST_F(PreconditionsTest, EachOperationChecksItsOwnInputsBeforeDispatching) {
  const Row rows[] = {
      {"open shift, no marker", u"OpenShift", {u"<Input/>"}, 1040,
       u"OpenShift: InputParameters must be XML with root <InputParameters>"},
      {"open shift, marker only in a comment", u"OpenShift", {kCommentedMarker}, 1041,
       u"OpenShift: failed to parse InputParameters"},
      {"open shift", u"OpenShift", {kInput}, 0, nullptr},
      {"close shift, no marker", u"CloseShift", {u""}, 1041,
       u"CloseShift: InputParameters must be XML with root <InputParameters>"},
      {"close shift, unreadable", u"CloseShift", {u"<InputParameters>"}, 1041,
       u"CloseShift: failed to parse InputParameters"},
      {"close shift", u"CloseShift", {kInput}, 0, nullptr},
      {"settlements, no marker", u"ReportCurrentStatusOfSettlements", {u"x"}, 1057,
       u"ReportCurrentStatusOfSettlements: InputParameters must be XML with root <InputParameters>"},
      {"settlements, unreadable", u"ReportCurrentStatusOfSettlements", {u"<InputParameters"}, 1057,
       u"ReportCurrentStatusOfSettlements: failed to parse InputParameters"},
      {"status, no marker", u"GetCurrentStatus", {u"<Input/>"}, 1042,
       u"GetCurrentStatus: InputParameters must be XML with root <InputParameters>"},
      // A broken document after the marker is tolerated: sent without the print flag.
      {"status, unreadable", u"GetCurrentStatus", {u"<InputParameters><broken"}, 0, nullptr},
      {"cash, no marker", u"CashInOutcome", {u""}, 1054,
       u"CashInOutcome: InputParameters must be XML with root <InputParameters>"},
      {"cash, unreadable", u"CashInOutcome", {u"<InputParameters/>"}, 1054,
       u"CashInOutcome: failed to parse InputParameters"},
      {"cash", u"CashInOutcome", {kInput}, 0, nullptr},
      {"x-report, no marker", u"PrintXReport", {u"<X/>"}, 1055,
       u"PrintXReport: InputParameters must be XML with root <InputParameters>"},
      {"x-report, unreadable", u"PrintXReport", {u"<InputParameters><Parameters>"}, 1055,
       u"PrintXReport: failed to parse InputParameters"},
      {"check copy, no number", u"PrintCheckCopy", {u""}, 1059,
       u"PrintCheckCopy: check number is not provided"},
      {"check copy", u"PrintCheckCopy", {u"12"}, 0, nullptr},
      {"fiscal storage, no parameters", u"OperationFN", {u""}, 1065,
       u"OperationFN: ParametersFiscal XML is not provided"},
      {"text, empty", u"PrintTextDocument", {u""}, 1056, u"PrintTextDocument: InputParameters is empty"},
      {"text, not XML", u"PrintTextDocument", {u"<Document>"}, 1056,
       u"PrintTextDocument: InputParameters must be a valid XML"},
      {"text, lower-case root", u"PrintTextDocument",
       {u"<document><Positions><TextString Text=\"a\"/></Positions></document>"}, 1066,
       u"PrintTextDocument: Document/Positions node is not found"},
      {"text, nothing to print", u"PrintTextDocument",
       {u"<Document><Positions><TextString/><Barcode Type=\"EAN13\"/><Barcode "
        u"ValueBase64=\"QQ==\"/><Other Text=\"x\"/></Positions></Document>"},
       1066, u"PrintTextDocument: no Positions lines found (TextString/Barcode)"},
      {"text, unknown barcode", u"PrintTextDocument",
       {u"<Document><Positions><TextString Text=\"a\"/><Barcode Type=\"EAN128\" "
        u"ValueBase64=\"QQ==\"/></Positions></Document>"},
       1068, u"PrintTextDocument: unsupported barcode type in Barcode/@Type"},
      {"text, in the document", u"PrintTextDocument",
       {u"<Document><Positions><TextString Text=\"\"/><Barcode Type=\"ean-13\" "
        u"ValueBase64=\"QQ==\"/></Positions></Document>"},
       0, nullptr},
      {"text, wrapped", u"PrintTextDocument",
       {u"<InputParameters><Document><Positions><TextString Text=\"a\"/></Positions></Document>"
        u"</InputParameters>"},
       0, nullptr},
      {"text, wrapped without a document", u"PrintTextDocument",
       {u"<InputParameters><Document/><Positions><TextString Text=\"a\"/></Positions>"
        u"</InputParameters>"},
       0, nullptr},
      {"marking code, empty", u"RequestKM", {u""}, 1078, u"RequestKM: input XML is empty"},
      {"marking code, not XML", u"RequestKM", {u"<RequestKM"}, 0, nullptr},
      {"confirm, no GUID", u"ConfirmKM", {u""}, 1081, u"ConfirmKM: GUID is not provided"},
      {"check, empty", u"ProcessCheck", {u""}, 1072, u"ProcessCheck: CheckPackage is empty"},
      {"check, not XML", u"ProcessCheck", {u"<CheckPackage>"}, 1073,
       u"CheckPackage is not a valid XML"},
      {"check, other root", u"ProcessCheck", {u"<Check/>"}, 1073,
       u"Expected CheckPackage root or InputParameters/CheckPackage"},
      {"check, wrapped", u"ProcessCheck",
       {u"<InputParameters>" + std::u16string(kPackage) + u"</InputParameters>"}, 0, nullptr},
      {"correction, empty", u"ProcessCorrectionCheck", {u""}, 1075,
       u"ProcessCorrectionCheck: CheckPackage is empty"},
      {"correction, other root", u"ProcessCorrectionCheck", {u"<InputParameters/>"}, 1076,
       u"Expected CheckPackage root or InputParameters/CheckPackage"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogWindow window;
    VariantArray params = paramsFor(row);
    tVariant result{};
    ASSERT_TRUE(host_.callFunc(row.method, params, &result));
    EXPECT_EQ(zr24_addin::kVtBool, result.type);
    EXPECT_FALSE(result.value.boolean);
    const bool dispatched = !window.messages("OperationHandler", toU8(row.method)).empty();
    std::u16string text;
    const int code = host_.lastError(&text);
    if (row.code != 0) {
      EXPECT_FALSE(dispatched);
      EXPECT_EQ(row.code, code);
      EXPECT_EQ(row.textEn, text);
    } else {
      EXPECT_TRUE(dispatched) << code << " " << toU8(text);
    }
    // The OUT parameter, where the method has one, is left as 1C passed it.
    const std::size_t last = static_cast<std::size_t>(params.count() - 1);
    if (row.strings.size() + 1 < static_cast<std::size_t>(params.count()) &&
        std::u16string(row.method) != u"CashInOutcome" && std::u16string(row.method) != u"ConfirmKM" &&
        std::u16string(row.method) != u"OperationFN") {
      EXPECT_EQ(zr24_addin::kVtEmpty, params[last].type);
    }
  }
}

TEST_F(PreconditionsTest, AFailedDispatchKeepsTheDispatchersCodeWithItsLayer) {
  VariantArray params(1);
  params.setString(0, u"NO-SUCH");
  tVariant result{};
  host_.component()->SetLocale(u"ru_RU");
  ASSERT_TRUE(host_.callFunc(u"OpenSessionRegistrationKM", params, &result));
  EXPECT_FALSE(result.value.boolean);
  std::u16string text;
  const int code = host_.lastError(&text);
  EXPECT_GE(code, 2000);
  EXPECT_TRUE(text.rfind(u"Ошибка XML-контракта: ", 0) == 0 ||
              text.rfind(u"Ошибка ядра драйвера: ", 0) == 0 ||
              text.rfind(u"Внутренняя ошибка маршрутизации: ", 0) == 0)
      << toU8(text);

  // A DeviceID with a quote is escaped in the document: the register is looked up under
  // that very name instead of the document breaking.
  VariantArray quoted(2);
  quoted.setString(0, u"A\"B");
  ASSERT_TRUE(host_.callFunc(u"GetLineLength", quoted, &result));
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(3005, host_.lastError(&text));
  EXPECT_EQ(zr24_addin::kVtEmpty, quoted[1].type);
}

TEST_F(PreconditionsTest, SettingsFormAndLineLengthFromTheRegister) {
  VariantArray form(2);
  form.setString(0, u"KKT");
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"EquipmentParameters", form, &result));
  EXPECT_TRUE(result.value.boolean);
  const std::string settings = toU8(variantText(form[1]));
  EXPECT_NE(std::string::npos, settings.find("<Settings"));
  EXPECT_NE(std::string::npos, settings.find("Параметры ККТ"));

  zr24_emulator::RegisterEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.startTcp(&error)) << error;
  // What the line width needs of the register: the settings and the 0x02 and 0x78 numbers.
  emulator.withState([](zr24_emulator::DeviceState& state) { state.settings[{7, 0}] = "0"; });
  emulator.setCommandHandler(0x02, [](const zr24_emulator::Request& request,
                                      zr24_emulator::DeviceState&) {
    const std::string number = request.field(0);
    if (number == "18") return zr24_emulator::Reply::ok({"18", "48"});
    if (number == "70") return zr24_emulator::Reply::ok({"70", "3.4.7"});
    return zr24_emulator::Reply::ok({number, "0"});
  });
  emulator.setCommandHandler(0x78, [](const zr24_emulator::Request&, zr24_emulator::DeviceState&) {
    return zr24_emulator::Reply::ok({"14", "a", "b", "4", "c", "3"});
  });
  VariantArray connect(3);
  connect.setString(1, u"KKT");
  connect.setString(2, toU16("<Parameters><Parameter Name=\"ConnectType\" Value=\"1\"/><Parameter "
                             "Name=\"TCP_Address\" Value=\"127.0.0.1\"/><Parameter Name=\"TCP_Port\" "
                             "Value=\"" + std::to_string(emulator.port()) + "\"/></Parameters>"));
  ASSERT_TRUE(host_.callFunc(u"ConnectEquipment", connect, &result));
  ASSERT_TRUE(result.value.boolean);
  const std::u16string deviceId = variantText(connect[0]);

  VariantArray width(2);
  width.setString(0, deviceId);
  width.setString(1, u"stale");
  ASSERT_TRUE(host_.callFunc(u"GetLineLength", width, &result));
  EXPECT_TRUE(result.value.boolean);
  EXPECT_EQ(zr24_addin::kVtI4, width[1].type);
  EXPECT_EQ(48, width[1].value.i32);
  EXPECT_EQ(0, host_.lastError(nullptr));

  VariantArray disconnect(1);
  disconnect.setString(0, deviceId);
  ASSERT_TRUE(host_.callFunc(u"DisconnectEquipment", disconnect, &result));
  EXPECT_TRUE(result.value.boolean);
}

}  // namespace
