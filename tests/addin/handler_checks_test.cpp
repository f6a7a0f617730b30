// The method handlers' own checks through the test host: the parameter count and each
// parameter's type, method by method (the code, CallAsFunc's false, the return value left
// alone, nothing dispatched), the integers that do not fit 32 bits, the OUT parameters the
// host refuses memory for, and the methods that answer without the driver core.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_addin::tVariant;
using zr24_test::AddinHost;
using zr24_test::LogWindow;
using zr24_test::toU8;
using zr24_test::VariantArray;
using zr24_test::variantText;

// Parameter kinds: S string, B boolean, I integer, N number, O an OUT parameter (unchecked).
struct MethodChecks {
  const char16_t* name;
  // There is one letter per parameter, in call order. The string's length is the parameter count
  // the method expects.
  const char* kinds;
  // This code is expected when the count differs from the length of kinds, whether there is one
  // parameter too many or no array at all.
  int countCode;
  std::vector<int> typeCodes;  // one per checked IN parameter, in order
};

// For example, ProcessCheck "SBSO" takes four parameters. A wrong count gets 1082, and a wrong
// DeviceID, Electronically or CheckPackage gets 1083, 1084 or 1085. Its trailing O has no code
// because OUT parameters are not type-checked.
const MethodChecks kMethods[] = {
    {u"GetDescription", "O", 1005, {}},
    {u"GetLastError", "O", 1010, {}},
    {u"GetLocalizationPattern", "O", 1029, {}},
    {u"EquipmentParameters", "SO", 1019, {1022}},
    {u"GetAdditionalActions", "O", 1081, {}},
    {u"DoAdditionalAction", "S", 1083, {1084}},
    {u"EquipmentAutoSetup", "OSOBI", 1024, {1025, 1027, 1028}},
    {u"OpenShift", "SSO", 1033, {1034, 1035}},
    {u"CloseShift", "SSO", 1036, {1037, 1038}},
    {u"CashInOutcome", "SSN", 1058, {1059, 1060, 1062}},
    {u"PrintTextDocument", "SS", 1062, {1063, 1064}},
    {u"ProcessCheck", "SBSO", 1082, {1083, 1084, 1085}},
    {u"ProcessCorrectionCheck", "SBSO", 1087, {1088, 1089, 1090}},
    {u"OpenSessionRegistrationKM", "S", 1092, {1093}},
    {u"CloseSessionRegistrationKM", "S", 1094, {1095}},
    {u"RequestKM", "SSO", 1096, {1097, 1098}},
    {u"GetProcessingKMResult", "SOO", 1100, {1101}},
    {u"ConfirmKM", "SSI", 1103, {1104, 1105, 1106}},
    {u"GetCurrentStatus", "SSO", 1046, {1047, 1048}},
    {u"PrintXReport", "SS", 1059, {1060, 1061}},
    {u"PrintCheckCopy", "SS", 1062, {1063, 1064}},
    {u"ReportCurrentStatusOfSettlements", "SSO", 1062, {1063, 1064}},
    {u"OpenCashDrawer", "S", 1050, {1051}},
    {u"GetLineLength", "SO", 1052, {1053}},
    {u"ConnectEquipment", "OSS", 1010, {1011, 1012}},
    {u"EquipmentTest", "SSOO", 1012, {1013, 1014}},
    {u"GetDataKKT", "SO", 1014, {1015}},
    {u"OperationFN", "SIS", 1062, {1063, 1064, 1065}},
    {u"DisconnectEquipment", "S", 1016, {1017}},
};

// This puts a value of the right kind at position i. An O position is left as VariantArray made
// it.
void fillValid(VariantArray& params, std::size_t i, char kind) {
  switch (kind) {
    case 'S': params.setString(i, u"x"); break;
    case 'B': params.setBool(i, true); break;
    case 'I': params.setInt(i, 1); break;
    case 'N': params.setDouble(i, 1.0); break;
    default: break;
  }
}

// A value of the wrong kind; strings alternate between a narrow text and a null pointer.
void fillWrong(VariantArray& params, std::size_t i, char kind, int variant) {
  // Each kind gets a value of a type the handler must refuse: an integer for a boolean, a double
  // for an integer, a 64-bit integer type for a number.
  switch (kind) {
    case 'S':
      // The parity comes from the count of checked parameters so far. A method with two string
      // parameters therefore meets both the narrow-text form and the null-pointer form.
      params.setType(i, variant % 2 == 0 ? zr24_addin::kVtPstr : zr24_addin::kVtPwstr);
      break;
    case 'B': params.setInt(i, 1); break;
    case 'I': params.setDouble(i, 1.0); break;
    case 'N': params.setType(i, zr24_addin::kVtI8); break;
    default: break;
  }
}

// A component is created with locale "ru" before each test. The ASSERT in SetUp stops the test and
// prints the host's error when creation fails.
class HandlerChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }
  // Runs one refused call and checks what a refusal must leave behind.
  void expectRefused(const char16_t* method, VariantArray& params, int code) {
    LogWindow window;
    // The result starts empty, so any write into it during a refusal would show as a changed type.
    tVariant result{};
    result.type = zr24_addin::kVtEmpty;
    EXPECT_FALSE(host_.callFunc(method, params, &result));
    EXPECT_EQ(zr24_addin::kVtEmpty, result.type);
    // Passing nullptr reads only the code and skips the text.
    EXPECT_EQ(code, host_.lastError(nullptr));
    for (const auto& line : window.dailyLines()) {
      EXPECT_NE("OperationHandler", line.component) << line.message;  // nothing dispatched
    }
  }
  // gtest builds a new fixture for each test, so every test gets its own host and its own last
  // error.
  AddinHost host_;
};

TEST_F(HandlerChecksTest, EveryMethodChecksItsCountAndEachParameterInOrder) {
  for (const MethodChecks& method : kMethods) {
    const std::string kinds = method.kinds;
    SCOPED_TRACE(toU8(method.name));
    {
      SCOPED_TRACE("count");
      // Every parameter is valid and there is one extra, so only the count can cause the refusal.
      VariantArray more(kinds.size() + 1);
      for (std::size_t i = 0; i < kinds.size(); ++i) fillValid(more, i, kinds[i]);
      expectRefused(method.name, more, method.countCode);
      VariantArray none;  // no array at all
      expectRefused(method.name, none, method.countCode);
    }
    // Only non-O positions are counted. The count indexes typeCodes and picks fillWrong's string
    // form.
    std::size_t checked = 0;
    for (std::size_t wrong = 0; wrong < kinds.size(); ++wrong) {
      if (kinds[wrong] == 'O') continue;
      SCOPED_TRACE("parameter " + std::to_string(wrong));
      // Each round starts from a new, all-valid array and spoils exactly one position, so the code
      // seen belongs to that parameter. For example, CashInOutcome "SSN" spoiled at position 2
      // gets kVtI8, which must be refused with its third code, 1062.
      VariantArray params(kinds.size());
      for (std::size_t i = 0; i < kinds.size(); ++i) fillValid(params, i, kinds[i]);
      fillWrong(params, wrong, kinds[wrong], static_cast<int>(checked));
      // This stops the loop before typeCodes is indexed past its end when kinds has more checked
      // letters than the table has codes.
      ASSERT_LT(checked, method.typeCodes.size());
      expectRefused(method.name, params, method.typeCodes[checked]);
      ++checked;
    }
    // This catches the opposite mismatch, where codes are left unused.
    EXPECT_EQ(method.typeCodes.size(), checked);
  }
}

TEST_F(HandlerChecksTest, RefusalsCarryBothTexts) {
  VariantArray params(2);
  // Parameter 0 is also of a wrong type, yet 1082 is expected. The count is checked before any
  // parameter's type, and the count text names all four parameters.
  params.setType(0, zr24_addin::kVtPstr);
  expectRefused(u"ProcessCheck", params, 1082);
  std::u16string text;
  host_.lastError(&text);
  EXPECT_EQ(u"ProcessCheck требует 4 параметра (DeviceID, Electronically, CheckPackage, "
            u"OutputParameters)",
            text);
  // Both the locale and the interface language are switched before the English text is expected.
  host_.component()->SetLocale(u"en");
  host_.component()->SetUserInterfaceLanguageCode(u"en");
  VariantArray four(4);
  four.setString(0, u"A");
  four.setInt(1, 1);  // Electronically as an integer
  // DeviceID is valid here, so the refusal comes from the second parameter, with code 1084.
  expectRefused(u"ProcessCheck", four, 1084);
  host_.lastError(&text);
  EXPECT_EQ(u"ProcessCheck: Electronically must be boolean", text);
}

// A 64-bit or unsigned integer outside the signed 32-bit range is refused, not cut to its
// low 32 bits: 4294967297 would otherwise reach the register as OperationType 1.
TEST_F(HandlerChecksTest, IntegersMustFitThirtyTwoBits) {
  struct Case {
    const char16_t* method;
    const char* kinds;
    std::size_t position;
    std::uint16_t type;
    std::uint64_t bits;
    int code;  // 0: accepted by the handler
  };
  // Each kinds string matches the method's table entry so that the other parameters pass.
  // -2147483649 is one below the signed 32-bit minimum and is refused. -5 as a 64-bit value and
  // 2147483647 both fit and are accepted.
  const Case cases[] = {
      {u"OperationFN", "SIS", 1, zr24_addin::kVtI8, 4294967297ULL, 1064},
      {u"OperationFN", "SIS", 1, zr24_addin::kVtI8, static_cast<std::uint64_t>(-2147483649LL), 1064},
      {u"OperationFN", "SIS", 1, zr24_addin::kVtUi4, 2147483648ULL, 1064},
      {u"OperationFN", "SIS", 1, zr24_addin::kVtI8, static_cast<std::uint64_t>(-5LL), 0},
      {u"OperationFN", "SIS", 1, zr24_addin::kVtUi4, 1, 0},
      {u"ConfirmKM", "SSI", 2, zr24_addin::kVtUi4, 4000000000ULL, 1106},
      {u"ConfirmKM", "SSI", 2, zr24_addin::kVtI8, 2147483647ULL, 0},
      {u"EquipmentAutoSetup", "OSOBI", 4, zr24_addin::kVtI8, 1ULL << 40, 1028},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toU8(c.method) + " " + std::to_string(c.bits));
    const std::string kinds = c.kinds;
    VariantArray params(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) fillValid(params, i, kinds[i]);
    // This parameter text parses as XML, so the outcome rests on the integer alone; text that does
    // not parse gets its own code, 1062.
    if (kinds == "OSOBI") params.setString(1, u"<Parameters/>");
    params.setType(c.position, c.type);
    // An unsigned 32-bit value is written through u32, and every other value through the full u64.
    // For example, 2147483648 as kVtUi4 stays one above the signed 32-bit maximum and must be
    // refused.
    if (c.type == zr24_addin::kVtUi4) {
      params[c.position].value.u32 = static_cast<std::uint32_t>(c.bits);
    } else {
      params[c.position].value.u64 = c.bits;
    }
    // An accepted case only needs CallAsFunc to return true with a boolean result. Whether the
    // operation itself succeeded is not checked.
    if (c.code != 0) {
      expectRefused(c.method, params, c.code);
    } else {
      tVariant result{};
      EXPECT_TRUE(host_.callFunc(c.method, params, &result));
      EXPECT_EQ(zr24_addin::kVtBool, result.type);
    }
  }
}

// An integer, a 4-byte float or a double must each get past the amount check, which shows as a
// last error other than 1062; the call may still fail for other reasons. A 64-bit integer type
// must be refused.
TEST_F(HandlerChecksTest, CashAmountTakesIntegersFloatsAndDoublesOnly) {
  const auto amountOf = [](VariantArray& params, int kind) {
    switch (kind) {
      case 0: params.setInt(2, 100); break;
      case 1:
        params.setType(2, zr24_addin::kVtR4);
        params[2].value.r4 = 100.5f;
        break;
      default: params.setDouble(2, 100.5); break;
    }
  };
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    VariantArray params(3);
    params.setString(0, u"A");
    params.setString(1, u"<InputParameters><Parameters/></InputParameters>");
    amountOf(params, kind);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"CashInOutcome", params, &result));
    EXPECT_NE(1062, host_.lastError(nullptr));
  }
  VariantArray wide(3);
  wide.setString(0, u"A");
  wide.setString(1, u"<InputParameters/>");
  wide.setType(2, zr24_addin::kVtI8);
  expectRefused(u"CashInOutcome", wide, 1062);
}

// Unlike the methods in the table, this one returns true from CallAsFunc even when it fails. The
// failure is a false boolean result together with a code: 1040 with no parameters, 1041 with a
// number in place of text.
TEST_F(HandlerChecksTest, SetApplicationInformationAnswersItsErrorsThroughTheReturnValue) {
  tVariant result{};
  VariantArray none;
  EXPECT_TRUE(host_.callFunc(u"SetApplicationInformation", none, &result));
  EXPECT_EQ(zr24_addin::kVtBool, result.type);
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(1040, host_.lastError(nullptr));

  VariantArray numeric(1);
  numeric.setInt(0, 3);
  EXPECT_TRUE(host_.callFunc(u"SetApplicationInformation", numeric, &result));
  EXPECT_EQ(1041, host_.lastError(nullptr));

  struct Case {
    const char16_t* document;
    int code;
    const char16_t* text;
  };
  // Each document is paired with its code and text. The accepted case also shows that the values
  // keep their spaces, so the log reads "ApplicationName= Розница  ApplicationVersion=2.3" with
  // two spaces before ApplicationVersion.
  const Case cases[] = {
      {u"", 1005, u"SetApplicationInformation: пустой XML ApplicationSettings"},
      {u"<ApplicationSettings ApplicationName=\"Розница\"/>", 2003,
       u"Ошибка XML-контракта: Missing required attribute: ApplicationVersion"},
      {u"<Settings ApplicationName=\"a\" ApplicationVersion=\"1\"/>", 2005,
       u"Ошибка XML-контракта: Missing required root element: ApplicationSettings"},
      {u"<ApplicationSettings ApplicationName=\" Розница \" ApplicationVersion=\"2.3\"/>", 0,
       u"Ошибок нет"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toU8(c.document));
    LogWindow window;
    VariantArray params(1);
    params.setString(0, c.document);
    EXPECT_TRUE(host_.callFunc(u"SetApplicationInformation", params, &result));
    EXPECT_EQ(c.code == 0, result.value.boolean);
    std::u16string text;
    EXPECT_EQ(c.code, host_.lastError(&text));
    EXPECT_EQ(c.text, text);
    if (c.code == 0) {
      EXPECT_EQ(std::vector<std::string>{"ApplicationName= Розница  ApplicationVersion=2.3"},
                window.messages("AddInFacade", "setApplicationInformation"));
    }
  }
}

TEST_F(HandlerChecksTest, DescriptionHasItsFourteenLines) {
  VariantArray out(1);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"GetDescription", out, &result));
  EXPECT_TRUE(result.value.boolean);
  const std::string text = toU8(variantText(out[0]));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The text is split at each '\n'. The remainder after the last newline is pushed separately, so
  // a text without a trailing newline still yields its last line.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  // There are 19 spaces, which is the length of "<DriverDescription " (18 characters plus a
  // space), so each attribute lines up under Name.
  const std::string pad(19, ' ');
  ASSERT_EQ(14u, lines.size()) << text;
  const std::vector<std::string> expected = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<DriverDescription Name=\"Велантикс драйвер ККТ (ФФД 1.2)\"",
      pad + "Description=\"Велантикс драйвер ККТ (ФФД 1.2)\"",
      pad + "EquipmentType=\"KKT\"",
      pad + "DriverVersion=\"3.4.7.11\"",
      pad + "IntegrationComponentVersion=\"3.4.7.11\"",
      pad + "IntegrationComponent=\"FALSE\"",
      pad + "MainDriverInstalled=\"FALSE\"",
      lines[8],
      pad + "LogIsEnabled=\"TRUE\"",
      lines[10],
      pad + "IsEmulator=\"FALSE\"",
      pad + "LocalizationSupported=\"FALSE\"",
      pad + "AutoSetup=\"FALSE\"/>"};
  EXPECT_EQ(expected, lines);
  // A find result of 0 means the line starts with that prefix.
  EXPECT_EQ(0u, lines[8].find(pad + "DownloadURL=\"https://"));
  EXPECT_EQ(0u, lines[10].find(pad + "LogPath=\""));
  // The LogPath value must end in a Velantix/1C folder.
  EXPECT_NE(std::string::npos, lines[10].find("Velantix/1C\""));
  EXPECT_EQ(0, host_.lastError(nullptr));
}

TEST_F(HandlerChecksTest, AdditionalActionsOfferSendLogsOnly) {
  VariantArray out(1);
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"GetAdditionalActions", out, &result));
  EXPECT_TRUE(result.value.boolean);
  const std::u16string actions = variantText(out[0]);
  // The count is in UTF-16 code units; each letter of the Cyrillic caption is one unit.
  EXPECT_EQ(114u, actions.size());
  EXPECT_EQ(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Actions>\n    <Action Name=\"SendLogs\" "
            u"Caption=\"Отправить логи\"/>\n</Actions>",
            actions);

  struct Case {
    const char16_t* name;
    const char16_t* text;
  };
  // Action names are matched exactly. An empty name, a lowercase name and a trailing space are
  // each refused with 3406; the empty name gets its own text.
  const Case cases[] = {{u"", u"Не передано имя дополнительного действия"},
                        {u"sendlogs", u"Неизвестное дополнительное действие"},
                        {u"SendLogs ", u"Неизвестное дополнительное действие"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(toU8(c.name));
    VariantArray params(1);
    params.setString(0, c.name);
    EXPECT_TRUE(host_.callFunc(u"DoAdditionalAction", params, &result));
    EXPECT_FALSE(result.value.boolean);
    std::u16string text;
    EXPECT_EQ(3406, host_.lastError(&text));
    EXPECT_EQ(c.text, text);
  }
  // None of these refusals may put up a message box.
  EXPECT_TRUE(host_.connection.messageBox.alerts.empty());
}

// With its only allocation refused, each method still returns true from CallAsFunc. It reports a
// false result and its own code, and leaves the OUT parameter with the integer type 7 was passed
// as.
TEST_F(HandlerChecksTest, RefusedOutMemoryIsTheMethodsOwnError) {
  struct Case {
    const char16_t* method;
    std::size_t count;
    std::size_t out;
    int code;
  };
  const Case cases[] = {{u"GetDescription", 1, 0, 1006},
                        {u"GetAdditionalActions", 1, 0, 1082},
                        {u"EquipmentParameters", 2, 1, 1023},
                        {u"GetLocalizationPattern", 1, 0, 1030}};
  for (const Case& c : cases) {
    SCOPED_TRACE(toU8(c.method));
    VariantArray params(c.count);
    // EquipmentParameters takes a string first, so its OUT parameter is at position 1.
    if (c.count == 2) params.setString(0, u"KKT");
    params.setInt(c.out, 7);
    host_.memory.refuseAllocation(1);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(c.method, params, &result));
    // Refusal is switched off right after the call, so the remaining calls in the loop get memory.
    host_.memory.refuseAllocation(0);
    EXPECT_EQ(zr24_addin::kVtBool, result.type);
    EXPECT_FALSE(result.value.boolean);
    EXPECT_EQ(zr24_addin::kVtI4, params[c.out].type);  // as 1C passed it
    EXPECT_EQ(c.code, host_.lastError(nullptr));
  }
}

// Two OUT parameters: when the first cannot be written the second is not tried.
TEST_F(HandlerChecksTest, AutoSetupWritesItsTwoOutsInOrder) {
  // The value passed to refuseAllocation picks which allocation fails. With 1, the first OUT
  // parameter, at position 0, is not written and the code is 1029; both OUT parameters keep their
  // integer type. With 2, position 0 already holds "KKT" and the code is 1030.
  for (int refused : {0, 1, 2}) {
    SCOPED_TRACE(refused);
    VariantArray params(5);
    params.setInt(0, 7);
    params.setString(1, u"<Parameters><Parameter Name=\"Port\" Value=\"6000\"/></Parameters>");
    params.setInt(2, 7);
    params.setBool(3, false);
    // A timeout of 0 makes TimeoutMs fall back to 1000, as the successful text below shows.
    params.setInt(4, 0);
    host_.memory.refuseAllocation(refused);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"EquipmentAutoSetup", params, &result));
    host_.memory.refuseAllocation(0);
    EXPECT_EQ(refused == 0, result.value.boolean);
    EXPECT_EQ(refused == 0 ? 0 : 1028 + refused, host_.lastError(nullptr));
    if (refused == 1) {
      EXPECT_EQ(zr24_addin::kVtI4, params[0].type);
      EXPECT_EQ(zr24_addin::kVtI4, params[2].type);
    } else {
      EXPECT_EQ(u"KKT", variantText(params[0]));
    }
    if (refused == 0) {
      EXPECT_EQ(u"<Parameters><Parameter Name=\"Address\" Value=\"127.0.0.1\"/><Parameter "
                u"Name=\"Port\" Value=\"6000\"/><Parameter Name=\"TimeoutMs\" Value=\"1000\"/>"
                u"</Parameters>",
                variantText(params[2]));
    }
  }
}

TEST_F(HandlerChecksTest, AutoSetupReadsItsThreeKeysWithoutTouchingADevice) {
  struct Case {
    const char16_t* parameters;
    int timeout;
    int code;
    const char* address;
    const char* port;
    const char* timeoutMs;
  };
  const Case cases[] = {
      {u"<Parameters/>", 0, 0, "127.0.0.1", "5555", "1000"},
      {u"<Parameters/>", 7, 0, "127.0.0.1", "5555", "7"},
      {u"<Parameters><Parameter Name=\"Address\" Value=\"10.0.0.5\"/><Parameter "
       u"Name=\"TimeoutMs\" Value=\"250\"/><Parameter Name=\"LogLevel\" Value=\"x\"/></Parameters>",
       0, 0, "10.0.0.5", "5555", "250"},
      {u"<Parameters><Parameter Name=\"Port\" Value=\"0\"/></Parameters>", 0, 1066, "", "", ""},
      {u"<Parameters><Parameter Name=\"Port\" Value=\"p\"/></Parameters>", 0, 1064, "", "", ""},
      {u"<Parameters><Parameter Name=\"TimeoutMs\" Value=\"t\"/></Parameters>", 0, 1065, "", "", ""},
      {u"<Parameters><Parameter Name=\"TimeoutMs\" Value=\"-1\"/></Parameters>", 0, 1066, "", "", ""},
      {u"<Params/>", 0, 1063, "", "", ""},
      {u"not xml", 0, 1062, "", "", ""},
      {u"<Parameters/>", -1, 1061, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toU8(c.parameters) + " " + std::to_string(c.timeout));
    VariantArray params(5);
    params.setString(1, c.parameters);
    params.setBool(3, true);
    params.setInt(4, c.timeout);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"EquipmentAutoSetup", params, &result));
    EXPECT_EQ(c.code == 0, result.value.boolean);
    EXPECT_EQ(c.code, host_.lastError(nullptr));
    // Only accepted cases write the OUT text, which always lists Address, Port and TimeoutMs in
    // that order.
    if (c.code != 0) continue;
    EXPECT_EQ(zr24_test::toU16(std::string("<Parameters><Parameter Name=\"Address\" Value=\"") +
                               c.address + "\"/><Parameter Name=\"Port\" Value=\"" + c.port +
                               "\"/><Parameter Name=\"TimeoutMs\" Value=\"" + c.timeoutMs +
                               "\"/></Parameters>"),
              variantText(params[2]));
  }
}

// Three parameters are passed and the call is still accepted, returning 4007 as a 32-bit integer,
// so the count is not checked.
TEST_F(HandlerChecksTest, InterfaceRevisionWithAnyCount) {
  VariantArray three(3);
  tVariant result{};
  EXPECT_TRUE(host_.callFunc(u"GetInterfaceRevision", three, &result));
  EXPECT_EQ(zr24_addin::kVtI4, result.type);
  EXPECT_EQ(4007, result.value.i32);
}

}  // namespace
