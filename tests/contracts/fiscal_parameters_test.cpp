// The register parameters document, the reading of its attributes and of 1C's
// ParametersFiscal, and the OperationFnRequest reader.
#include <gtest/gtest.h>

#include <string>

#include "contracts/xml_contracts.h"
// The attribute readers take a loaded element, so they live inside the layer.
#include "contracts/xml_internal.h"
#include "contracts/xml_judge.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

// A default record writes every attribute in one fixed order after the UTF-8 declaration: strings
// empty, booleans "false", all on one line. The comparison is exact, so adding, dropping or
// reordering an attribute fails here.
TEST(TableParametersKktResponse, WritesAllAttributesOnOneLineForADefaultRecord) {
  const std::string text =
      buildTableParametersKktResponse(dto::TableParametersKktDto{}, kContractVersion10);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters KKTNumber=\"\" KKTSerialNumber=\"\" "
      "FirmwareVersion=\"\" Fiscal=\"false\" FFDVersionFN=\"\" FFDVersionKKT=\"\" "
      "FNSerialNumber=\"\" "
      "DocumentNumber=\"\" DateTime=\"\" CompanyName=\"\" INN=\"\" SaleAddress=\"\" "
      "SaleLocation=\"\" "
      "TaxationSystems=\"\" IsOffline=\"false\" IsEncrypted=\"false\" IsService=\"false\" "
      "IsExcisable=\"false\" IsGambling=\"false\" IsLottery=\"false\" BSOSing=\"false\" "
      "IsOnline=\"false\" IsAutomaticPrinter=\"false\" IsAutomatic=\"false\" IsMarking=\"false\" "
      "IsPawnshop=\"false\" IsAssurance=\"false\" IsVendingMachine=\"false\" "
      "IsCateringServices=\"false\" IsWholesaleTrade=\"false\" AgentTypes=\"\" "
      "AutomaticNumber=\"\" "
      "OFDCompany=\"\" OFDCompanyINN=\"\" FNSURL=\"\" SenderEmail=\"\" SupportFNPiot=\"false\"/>",
      text);
  EXPECT_WELL_FORMED(text);
}

// The strings hold a quote, an ampersand, a less-than sign and a tab so that escaping is
// exercised. A few booleans are set true among false ones so that a flag written to the wrong
// attribute shows up.
dto::TableParametersKktDto sampleParameters() {
  dto::TableParametersKktDto p;
  p.kktNumber = "0000000001012345";
  p.kktSerialNumber = "00106700000001";
  p.firmwareVersion = "3.4";
  p.fiscal = true;
  p.ffdVersionFn = "1.2";
  p.ffdVersionKkt = "1.2";
  p.fnSerialNumber = "7281440500000001";
  p.documentNumber = "15";
  p.dateTime = "2026-12-13T10:00:00";
  p.companyName = "ООО \"Ромашка\" & Ко <розница>";
  p.inn = "7700000000";
  p.saleAddress = "г. Москва,\tул. Тверская";
  p.saleLocation = "Зал 1";
  p.taxationSystems = "0,1";
  p.isOffline = true;
  p.isMarking = true;
  p.isWholesaleTrade = true;
  p.agentTypes = "1";
  p.ofdCompany = "ОФД";
  p.ofdCompanyInn = "7704358518";
  p.fnsUrl = "www.nalog.gov.ru";
  p.senderEmail = "kkt@example.ru";
  p.supportFnPiot = true;
  return p;
}

TEST(TableParametersKktResponse, WritesValuesEscapedInRecordOrder) {
  // The output carries no contract version attribute, so passing "9.9" leaves no trace in the
  // text. Escaping turns " into &quot;, & into &amp; and < into &lt;, but leaves > and commas as
  // they are. The tab becomes &#09; because an XML parser normalizes a literal tab in an attribute
  // value to a space.
  const std::string text = buildTableParametersKktResponse(sampleParameters(), "9.9");
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters KKTNumber=\"0000000001012345\" "
      "KKTSerialNumber=\"00106700000001\" FirmwareVersion=\"3.4\" Fiscal=\"true\" "
      "FFDVersionFN=\"1.2\" "
      "FFDVersionKKT=\"1.2\" FNSerialNumber=\"7281440500000001\" DocumentNumber=\"15\" "
      "DateTime=\"2026-12-13T10:00:00\" CompanyName=\"ООО &quot;Ромашка&quot; &amp; Ко "
      "&lt;розница>\" "
      "INN=\"7700000000\" SaleAddress=\"г. Москва,&#09;ул. Тверская\" SaleLocation=\"Зал 1\" "
      "TaxationSystems=\"0,1\" IsOffline=\"true\" IsEncrypted=\"false\" IsService=\"false\" "
      "IsExcisable=\"false\" IsGambling=\"false\" IsLottery=\"false\" BSOSing=\"false\" "
      "IsOnline=\"false\" IsAutomaticPrinter=\"false\" IsAutomatic=\"false\" IsMarking=\"true\" "
      "IsPawnshop=\"false\" IsAssurance=\"false\" IsVendingMachine=\"false\" "
      "IsCateringServices=\"false\" IsWholesaleTrade=\"true\" AgentTypes=\"1\" "
      "AutomaticNumber=\"\" "
      "OFDCompany=\"ОФД\" OFDCompanyINN=\"7704358518\" FNSURL=\"www.nalog.gov.ru\" "
      "SenderEmail=\"kkt@example.ru\" SupportFNPiot=\"true\"/>",
      text);
  EXPECT_WELL_FORMED(text);
}

// Write, load with pugixml, fill a fresh record, then write again: the two texts must match
// exactly. companyName and saleAddress are also compared directly because they carry the escaped
// characters and the tab.
TEST(TableParametersKktFill, ReadsBackWhatTheWriterWrote) {
  const std::string text = buildTableParametersKktResponse(sampleParameters(), kContractVersion10);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  dto::TableParametersKktDto read;
  fillTableParametersKktFromNode(doc.child("Parameters"), &read);
  const dto::TableParametersKktDto expected = sampleParameters();
  EXPECT_EQ(expected.companyName, read.companyName);
  EXPECT_EQ(expected.saleAddress, read.saleAddress);
  EXPECT_EQ(buildTableParametersKktResponse(expected, kContractVersion10),
            buildTableParametersKktResponse(read, kContractVersion10));
}

TEST(TableParametersKktFill, ChangesOnlyWhatIsPresentAndReadable) {
  // The fill rules in one element. An empty string that is present replaces the old value, and an
  // absent attribute leaves it. "1" and "0" set a boolean, while "yes" and "True" leave it
  // unchanged. Attributes not in the register table, such as CashierName and
  // RegistrationReasonCode, are still read into this record.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<P KKTNumber=\"\" IsOffline=\"yes\" IsOnline=\"0\" Fiscal=\"1\" IsMarking=\"True\" "
      "CashierName=\"Кассир\" RegistrationReasonCode=\"4abc\"/>"));
  dto::ParametersFiscalDto record;
  record.kktNumber = "earlier";
  record.inn = "kept";
  record.isOffline = true;
  record.isOnline = true;
  record.isMarking = true;
  record.cashierInn = "kept too";
  fillParametersFiscalFromNode(doc.child("P"), &record);
  EXPECT_EQ("", record.kktNumber);  // present and empty replaces
  EXPECT_EQ("kept", record.inn);    // absent leaves
  EXPECT_TRUE(record.isOffline);    // unreadable leaves
  EXPECT_FALSE(record.isOnline);
  EXPECT_TRUE(record.fiscal);
  EXPECT_TRUE(record.isMarking);  // "True" is not a boolean here
  EXPECT_EQ("Кассир", record.cashierName);
  EXPECT_EQ("kept too", record.cashierInn);
  EXPECT_EQ(4, record.registrationReasonCode);

  fillParametersFiscalFromNode(doc.child("P"), nullptr);  // does nothing
  fillTableParametersKktFromNode(doc.child("P"), nullptr);
}

TEST(TableParametersKktFill, ReadsTheRegistrationReasonAsStoiAndZeroWhenUnreadable) {
  // RegistrationReasonCode is read the way std::stoi reads: leading blanks are skipped, leading
  // digits are taken and trailing junk is ignored, so "4abc" gives 4 and " -2" gives -2. Text with
  // no digits, an empty value, or one beyond int range such as "99999999999" gives 0. Unlike an
  // unreadable boolean, the earlier 55 is overwritten rather than kept.
  const std::pair<const char*, int> cases[] = {{"4abc", 4}, {" -2", -2},        {"x", 0},
                                               {"", 0},     {"99999999999", 0}, {"7", 7}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    pugi::xml_document doc;
    const std::string text = std::string("<P RegistrationReasonCode=\"") + value + "\"/>";
    ASSERT_TRUE(doc.load_string(text.c_str()));
    dto::ParametersFiscalDto record;
    record.registrationReasonCode = 55;
    fillParametersFiscalFromNode(doc.child("P"), &record);
    EXPECT_EQ(expected, record.registrationReasonCode);
  }
}

// Wraps the body in an OperationFnRequest that carries a version. The reader does not require one,
// as the bare request at 555 shows, so version never appears in the failure table.
std::string fnRequest(const std::string& attributes, const std::string& body) {
  return "<OperationFnRequest version=\"1.0\" " + attributes + ">" + body + "</OperationFnRequest>";
}

TEST(OperationFnRequest, ReadsTheWrappedParametersFiscalWithItsOwnDeclaration) {
  // The ParametersFiscal child comes with its own XML declaration inside the request, and the
  // reader still finds and reads it. operationType "2 " with a trailing blank reads as 2, whereas
  // the connect reader rejects a trailing blank in timeoutMs.
  auto result = parseOperationFnRequest(fnRequest(
      "deviceId=\"A1\" operationType=\"2 \"",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ParametersFiscal CashierName=\"Иванов\" "
      "TaxationSystems=\"0\" IsOnline=\"true\" RegistrationReasonCode=\"4\" FFDVersion=\"1.2\"/>"));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("A1", result.value.deviceId);
  EXPECT_EQ(2, result.value.operationType);
  EXPECT_EQ("Иванов", result.value.parametersFiscal.cashierName);
  EXPECT_EQ("0", result.value.parametersFiscal.taxationSystems);
  EXPECT_TRUE(result.value.parametersFiscal.isOnline);
  EXPECT_EQ(4, result.value.parametersFiscal.registrationReasonCode);
  EXPECT_EQ("1.2", result.value.parametersFiscal.ffdVersion);
}

TEST(OperationFnRequest, ReadsParametersWrittenOnTheRequestItself) {
  // With no ParametersFiscal child, the fiscal parameters come from the request element's own
  // attributes. Type 3 succeeds without TaxationSystems, which types 1 and 2 require.
  auto result = parseOperationFnRequest(
      "<OperationFnRequest deviceId=\"A1\" operationType=\"1\" TaxationSystems=\"1\" INN=\"77\"/>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("77", result.value.parametersFiscal.inn);
  auto closing =
      parseOperationFnRequest("<OperationFnRequest deviceId=\"A1\" operationType=\"3\"/>");
  ASSERT_TRUE(closing.ok) << closing.errorMessage;  // closing needs no taxation systems
  EXPECT_EQ(3, closing.value.operationType);
}

TEST(OperationFnRequest, ReportsEachFailureWithItsText) {
  // This reader uses different texts from the others, so the table is checked inline, and it also
  // checks that the value stays default on failure.
  struct Case {
    const char* name;
    std::string xml;
    int code;
    const char* message;
  };
  // The order of checks: load ("Invalid XML document", not the parse-error text used elsewhere),
  // then root, then deviceId, then operationType presence. An empty or non-numeric type is 2004,
  // whereas an empty deviceId is 2003. Then the type must be in 1..3, and only then is
  // TaxationSystems required for types 1 and 2. A bare ParametersFiscal root passes the root check
  // but fails on the range.
  const Case cases[] = {
      {"empty", "", 2001, "Invalid XML document"},
      {"broken", "<OperationFnRequest deviceId=\"A\">", 2001, "Invalid XML document"},
      {"other root", "<Parameters TaxationSystems=\"0\"/>", 2001,
       "Expected OperationFnRequest or ParametersFiscal root element"},
      {"no deviceId", fnRequest("operationType=\"1\"", ""), 2003,
       "Missing required attribute: deviceId"},
      {"empty deviceId", fnRequest("deviceId=\"\" operationType=\"1\"", ""), 2003,
       "Missing required attribute: deviceId"},
      {"no type", fnRequest("deviceId=\"A\"", ""), 2003,
       "Missing required attribute: operationType"},
      {"empty type", fnRequest("deviceId=\"A\" operationType=\"\"", ""), 2004,
       "Invalid operationType attribute"},
      {"word type", fnRequest("deviceId=\"A\" operationType=\"one\"", ""), 2004,
       "Invalid operationType attribute"},
      {"type 0",
       fnRequest("deviceId=\"A\" operationType=\"0\"", "<ParametersFiscal TaxationSystems=\"0\"/>"),
       2004, "operationType must be 1, 2 or 3"},
      {"type 4", fnRequest("deviceId=\"A\" operationType=\"4\"", ""), 2004,
       "operationType must be 1, 2 or 3"},
      {"bare ParametersFiscal", "<ParametersFiscal TaxationSystems=\"0\"/>", 2004,
       "operationType must be 1, 2 or 3"},
      {"registration without taxation",
       fnRequest("deviceId=\"A\" operationType=\"1\"", "<ParametersFiscal TaxationSystems=\"\"/>"),
       2003, "Missing required attribute: TaxationSystems"},
      {"re-registration without taxation", fnRequest("deviceId=\"A\" operationType=\"2\"", ""),
       2003, "Missing required attribute: TaxationSystems"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseOperationFnRequest(c.xml);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.errorCode);
    EXPECT_EQ(c.message, result.errorMessage);
    // deviceId stays empty even in rows where it was read successfully before a later check
    // failed, so a failure never hands back partial data.
    EXPECT_EQ("", result.value.deviceId);
    EXPECT_EQ(0, result.value.operationType);
  }
}

TEST(OperationFnRequest, NeverReadsPastTheEndOfItsView) {
  // The view ends before the closing part of the buffer; reading on would find a whole
  // document, so a reader that ran past the view would accept it.
  const std::string buffer =
      "<OperationFnRequest deviceId=\"A\" operationType=\"3\"/>"
      "<!-- the rest belongs to someone else -->";
  // Thirty bytes stop inside the start tag, so the document must fail to load even though the
  // buffer holds a complete element beyond the view.
  const std::string_view truncated(buffer.data(), 30);
  auto cut = parseOperationFnRequest(truncated);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(2001, cut.errorCode);
  // This view ends right before the comment and holds a whole self-closed request of type 3, which
  // needs no TaxationSystems, so it must succeed.
  auto whole = parseOperationFnRequest(std::string_view(buffer.data(), buffer.find("<!--")));
  EXPECT_TRUE(whole.ok) << whole.errorMessage;
}

}  // namespace
