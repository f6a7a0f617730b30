// Writers of 1C's OutputParameters and DocumentOutputParameters and of the internal
// responses, compared whole and judged by independent parsers; 1C's ApplicationSettings.
#include <gtest/gtest.h>

#include <string>

#include "contracts/xml_contracts.h"
#include "contracts/xml_judge.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

// The judges from xml_judge are tested first. Mismatched tags and a duplicated attribute must give
// a non-empty report, while a character reference such as &#09; passes. So an empty string means
// the text is well formed.
TEST(IndependentJudges, RefuseMalformedText) {
  EXPECT_NE("", zr24_contracts_test::judgeWellFormed("<a><b></a>"));
  EXPECT_NE("", zr24_contracts_test::judgeWellFormed("<a x=\"1\" x=\"2\"/>"));
  EXPECT_EQ("", zr24_contracts_test::judgeWellFormed("<a x=\"&#09;\"/>"));
}

TEST(OutputParameters, PrintTextDocumentResultIsOneLineWithoutDeclaration) {
  // The braced fields are success, printed lines and message. When success is false the result is
  // written as FAILED, and the document has no declaration.
  const std::string failed = buildPrintTextDocumentResponse({false, 0, ""}, kContractVersion10);
  EXPECT_EQ(
      "<OutputParameters><Parameters PrintTextDocumentResult=\"FAILED\" PrintedLines=\"0\" "
      "Message=\"\"/></OutputParameters>",
      failed);
  EXPECT_WELL_FORMED(failed);
  const std::string done =
      buildPrintTextDocumentResponse({true, 18446744073709551615ULL, "Готово"}, kContractVersion10);
  EXPECT_EQ(
      "<OutputParameters><Parameters PrintTextDocumentResult=\"SUCCESS\" "
      "PrintedLines=\"18446744073709551615\" Message=\"Готово\"/></OutputParameters>",
      done);
  EXPECT_WELL_FORMED(done);
}

TEST(OutputParameters, OpenShiftWritesItsSevenAttributes) {
  // Neither success nor message is written. FNError and FNFail are written "false" because only
  // fnOverflow is set; these flags are written in lower case, unlike the marking-code results.
  dto::OpenShiftResponseDto response;
  response.success = true;
  response.shiftNumber = 12;
  response.dateTime = "2026-12-13T09:00:00";
  response.shiftState = -2;
  response.fnOverflow = true;
  response.fnValidityDate = "2027-12-31";
  response.message = "not written";
  const std::string text = buildOpenShiftResponse(response, kContractVersion10);
  EXPECT_EQ(
      "<OutputParameters><Parameters ShiftNumber=\"12\" DateTime=\"2026-12-13T09:00:00\" "
      "ShiftState=\"-2\" FNError=\"false\" FNOverflow=\"true\" FNFail=\"false\" "
      "FNValidityDate=\"2027-12-31\"/></OutputParameters>",
      text);
  EXPECT_WELL_FORMED(text);
}

// Counter fields go in the order CheckCount, TotalChecksAmount, CorrectionCheckCount,
// TotalCorrectionChecksAmount. Index 2 is left at its default, so CountersOperationType3 is
// written with four zeros.
dto::GetCurrentStatusResponseDto sampleStatus() {
  dto::GetCurrentStatusResponseDto s;
  s.shiftNumber = 7;
  s.checkNumber = 31;
  s.shiftClosingCheckNumber = 30;
  s.dateTime = "2026-12-13T09:30:00";
  s.shiftState = 2;
  s.documentsCounter = 120;
  s.cashBalance = 0.1;
  s.backlogDocumentsCounter = 3;
  s.backlogDocumentFirstNumber = 118;
  s.backlogDocumentFirstDateTime = "2026-12-12T18:00:00";
  s.fnError = true;
  s.fnValidityDate = "2027-12-31";
  s.counters[0] = {5, 1500.5, 1, 100.0};
  s.counters[1] = {-1, 0.0, 0, 2.25};
  s.counters[3] = {2, 1e20, 0, 0.3};
  return s;
}

const char kStatusDocument[] =
    "<OutputParameters><Parameters ShiftNumber=\"7\" CheckNumber=\"31\" "
    "ShiftClosingCheckNumber=\"30\" "
    "DateTime=\"2026-12-13T09:30:00\" ShiftState=\"2\" DocumentsCounter=\"120\" "
    "CashBalance=\"0.10000000000000001\" BacklogDocumentsCounter=\"3\" "
    "BacklogDocumentFirstNumber=\"118\" "
    "BacklogDocumentFirstDateTime=\"2026-12-12T18:00:00\" FNError=\"true\" FNOverflow=\"false\" "
    "FNFail=\"false\" FNValidityDate=\"2027-12-31\">"
    "<CountersOperationType1><Parameters CheckCount=\"5\" TotalChecksAmount=\"1500.5\" "
    "CorrectionCheckCount=\"1\" TotalCorrectionChecksAmount=\"100\"/></CountersOperationType1>"
    "<CountersOperationType2><Parameters CheckCount=\"-1\" TotalChecksAmount=\"0\" "
    "CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"2.25\"/></CountersOperationType2>"
    "<CountersOperationType3><Parameters CheckCount=\"0\" TotalChecksAmount=\"0\" "
    "CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0\"/></CountersOperationType3>"
    "<CountersOperationType4><Parameters CheckCount=\"2\" TotalChecksAmount=\"1e+20\" "
    "CorrectionCheckCount=\"0\" TotalCorrectionChecksAmount=\"0.29999999999999999\"/>"
    "</CountersOperationType4></Parameters></OutputParameters>";

TEST(OutputParameters, StatusWritesCountersAndSeventeenDigitAmounts) {
  const std::string text = buildGetCurrentStatusResponse(sampleStatus(), kContractVersion10);
  EXPECT_EQ(kStatusDocument, text);
  EXPECT_WELL_FORMED(text);
}

// The close-shift writer writes only its status record, giving the same document; success and the
// message "SHIFT_CLOSED" add nothing to it.
TEST(OutputParameters, CloseShiftWritesTheStatusDocumentOfItsRecord) {
  dto::CloseShiftResponseDto response;
  response.success = true;
  response.status = sampleStatus();
  response.message = "SHIFT_CLOSED";
  EXPECT_EQ(kStatusDocument, buildCloseShiftResponse(response, kContractVersion10));
}

TEST(OutputParameters, CashInOutcomeWritesResultTypeAndAmount) {
  // The fields are success, operation type, amount and message. The negative amount keeps its
  // sign, and <, & and the double quotes in the message are escaped.
  const std::string text = buildCashInOutcomeResponse(
      {true, "CASH_OUTCOME", -1500.5, "a < b & \"c\""}, kContractVersion10);
  EXPECT_EQ(
      "<OutputParameters><Parameters CashInOutcomeResult=\"SUCCESS\" "
      "OperationType=\"CASH_OUTCOME\" "
      "Amount=\"-1500.5\" Message=\"a &lt; b &amp; &quot;c&quot;\"/></OutputParameters>",
      text);
  EXPECT_WELL_FORMED(text);
}

// Unlike the OutputParameters documents, each internal response writes version="1.0" as its first
// attribute and puts everything on a single element.
TEST(InternalResponses, BeginWithTheVersionAndEscapeTheirTexts) {
  const std::string autoSetup =
      buildEquipmentAutoSetupResponse({true, "AUTO_SETUP_OK"}, kContractVersion10);
  EXPECT_EQ(
      "<EquipmentAutoSetupResponse version=\"1.0\" success=\"true\" message=\"AUTO_SETUP_OK\"/>",
      autoSetup);
  const std::string disconnect = buildDisconnectEquipmentResponse({false}, kContractVersion10);
  EXPECT_EQ("<DisconnectEquipmentResponse version=\"1.0\" success=\"false\"/>", disconnect);
  const std::string lastError =
      buildGetLastErrorResponse({-3006, "Ошибка: 'x' > y\r\n& <z> \"q\""}, kContractVersion10);
  EXPECT_EQ(
      "<GetLastErrorResponse version=\"1.0\" errorCode=\"-3006\" "
      "errorMessage=\"Ошибка: 'x' > y&#13;&#10;&amp; &lt;z> &quot;q&quot;\"/>",
      lastError);
  const std::string description =
      buildGetDescriptionResponse({"ZR24", "3.4.7.11", 4007, "ru_RU"}, kContractVersion10);
  EXPECT_EQ(
      "<GetDescriptionResponse version=\"1.0\" driverName=\"ZR24\" driverVersion=\"3.4.7.11\" "
      "interfaceRevision=\"4007\" locale=\"ru_RU\"/>",
      description);
  for (const std::string& text : {autoSetup, disconnect, lastError, description}) {
    EXPECT_WELL_FORMED(text);
  }
}

// The settings text is placed inside TableParameters as raw markup and is not escaped; neither the
// version nor the success flag is written.
TEST(InternalResponses, WrapTheSettingsTextUnchanged) {
  const std::string text = buildEquipmentParametersResponse(
      {true, "<Settings><Page Caption=\"Связь\"/></Settings>"}, kContractVersion10);
  EXPECT_EQ("<TableParameters><Settings><Page Caption=\"Связь\"/></Settings></TableParameters>",
            text);
  EXPECT_WELL_FORMED(text);
}

// For a default record the three numbers are 0 and a built-in inspection site address is written.
// DateTime and FiscalSign are left out while empty. The output has a UTF-8 declaration and a
// two-space indent.
TEST(DocumentOutputParameters, WritesFourIndentedLinesWithTheTaxSiteWhenNoneGiven) {
  dto::DocumentOutputParametersDto output;
  output.success = true;
  const std::string text = buildDocumentOutputParameters(output);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<DocumentOutputParameters>\n"
      "  <Parameters CheckNumber=\"0\" ShiftClosingCheckNumber=\"0\" ShiftNumber=\"0\" "
      "AddressSiteInspections=\"www.nalog.gov.ru\" />\n"
      "</DocumentOutputParameters>\n",
      text);
  EXPECT_WELL_FORMED(text);
}

// A given address replaces the built-in one. errorCode and errorMessage have no attribute in this
// document, so they are never written.
TEST(DocumentOutputParameters, WritesDateAndFiscalSignWhenGiven) {
  dto::DocumentOutputParametersDto output;
  output.checkNumber = 42;
  output.shiftClosingCheckNumber = 41;
  output.shiftNumber = 7;
  output.addressSiteInspections = "nalog.example";
  output.dateTime = "2026-12-13T09:45:00";
  output.fiscalSign = "1234567890";
  output.errorCode = 99;
  output.errorMessage = "never written";
  const std::string text = buildDocumentOutputParameters(output);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<DocumentOutputParameters>\n"
      "  <Parameters CheckNumber=\"42\" ShiftClosingCheckNumber=\"41\" ShiftNumber=\"7\" "
      "AddressSiteInspections=\"nalog.example\" DateTime=\"2026-12-13T09:45:00\" "
      "FiscalSign=\"1234567890\" />\n"
      "</DocumentOutputParameters>\n",
      text);
  EXPECT_WELL_FORMED(text);
}

// ApplicationName keeps its surrounding spaces, and unknown attributes such as Extra are ignored.
TEST(ApplicationSettings, ReadsNameAndVersionUnchanged) {
  auto result = parseApplicationSettingsXml(
      "<?xml version=\"1.0\"?><ApplicationSettings ApplicationName=\" Розница \" "
      "ApplicationVersion=\"2.3.1\" Extra=\"x\"/>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ(" Розница ", result.value.applicationName);
  EXPECT_EQ("2.3.1", result.value.applicationVersion);
}

// Every failure also leaves applicationName empty. Empty input has its own message, while blank
// input gets the parser's message. A wrong root here is 2005, and an empty attribute counts as
// missing.
TEST(ApplicationSettings, ReportsEachFailure) {
  struct Case {
    const char* name;
    std::string xml;
    int code;
    const char* message;
  };
  // The string constructor with a length keeps the NUL byte. The reader stops at that byte, so the
  // start tag it sees is never closed and parsing fails, even though the full text is well formed.
  std::string afterNul = "<ApplicationSettings ApplicationName=\"A\"";
  afterNul += std::string("\0 ApplicationVersion=\"1\"/>", 26);
  const Case cases[] = {
      {"empty", "", 2001, "XML input is empty"},
      {"blanks", "  ", 2001, "XML parse error: No document element found"},
      {"other root", "<Settings ApplicationName=\"A\" ApplicationVersion=\"1\"/>", 2005,
       "Missing required root element: ApplicationSettings"},
      {"no name", "<ApplicationSettings ApplicationName=\"\"/>", 2003,
       "Missing required attribute: ApplicationName"},
      {"no version", "<ApplicationSettings ApplicationName=\"A\" ApplicationVersion=\"\"/>", 2003,
       "Missing required attribute: ApplicationVersion"},
      {"text after NUL not read", afterNul, 2001,
       "XML parse error: Error parsing start element tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseApplicationSettingsXml(c.xml);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.errorCode);
    EXPECT_EQ(c.message, result.errorMessage);
    EXPECT_EQ("", result.value.applicationName);
  }
}

}  // namespace
