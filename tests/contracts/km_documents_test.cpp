// The marking-code request readers and the RequestKMResult and ProcessingKMResult writers.
#include <gtest/gtest.h>

#include <string>

#include "contracts/failure_case.h"
#include "contracts/xml_judge.h"
#include "contracts/xml_km_contracts.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

using zr24_contracts_test::expectFailure;
using zr24_contracts_test::FailureCase;

// The device-id reader takes the expected root name as its second argument, so one function serves
// both session requests; the version attribute is not checked, and an empty deviceId is refused
// just like an absent one.
TEST(KmDeviceRequest, NeedsANonEmptyDeviceIdUnderTheGivenRoot) {
  auto open = parseKmDeviceRequest("<OpenSessionRegistrationKmRequest deviceId=\"A\"/>",
                                   "OpenSessionRegistrationKmRequest");
  ASSERT_TRUE(open.ok) << open.errorMessage;
  EXPECT_EQ("A", open.value.deviceId);
  auto close =
      parseKmDeviceRequest("<CloseSessionRegistrationKmRequest version=\"7\" deviceId=\"B\"/>",
                           "CloseSessionRegistrationKmRequest");
  ASSERT_TRUE(close.ok) << close.errorMessage;  // the version plays no part

  // Each case holds a label, the text, the expected code and the expected message: 2001 for empty
  // or unparsable text, 2005 for a root other than the one passed in, and 2003 for a missing or
  // empty deviceId.
  const FailureCase cases[] = {
      {"empty", "", 2001, "XML input is empty"},
      {"broken", "<OpenSessionRegistrationKmRequest", 2001,
       "XML parse error: Error parsing start element tag"},
      {"other root", "<CloseSessionRegistrationKmRequest deviceId=\"A\"/>", 2005,
       "Unexpected XML root element"},
      {"empty deviceId", "<OpenSessionRegistrationKmRequest deviceId=\"\"/>", 2003,
       "Missing deviceId"},
      {"no deviceId", "<OpenSessionRegistrationKmRequest/>", 2003, "Missing deviceId"},
  };
  // Every case is read with the open-session root, so a well-formed close-session document counts
  // as the wrong root here and gets 2005.
  for (const FailureCase& c : cases) {
    expectFailure(c, parseKmDeviceRequest(c.xml, "OpenSessionRegistrationKmRequest"));
  }
}

// Unlike the session reader, these two readers accept deviceId="" and fail with 2003 only when the
// attribute is absent altogether.
TEST(KmRequests, ProcessingAndConfirmationAcceptAnEmptyDeviceId) {
  auto processing =
      parseProcessingKmRequest("<GetProcessingKMResultRequest deviceId=\"\" MarkingCode=\"\"/>");
  ASSERT_TRUE(processing.ok) << processing.errorMessage;
  EXPECT_EQ("", processing.value.deviceId);
  // MarkingCode comes back exactly as written in the attribute, with no decoding applied.
  auto withCode = parseProcessingKmRequest(
      "<GetProcessingKMResultRequest deviceId=\"A\" MarkingCode=\"MDEw\"/>");
  EXPECT_EQ("MDEw", withCode.value.markingCode);

  auto confirm = parseConfirmKmRequest(
      "<ConfirmKmRequest deviceId=\"\" GUID=\"g-1\" MarkingCode=\"MDEw\" ConfirmationType=\"1\"/>");
  ASSERT_TRUE(confirm.ok) << confirm.errorMessage;
  EXPECT_EQ("g-1", confirm.value.guid);
  EXPECT_EQ("MDEw", confirm.value.markingCode);
  EXPECT_EQ(1, confirm.value.confirmationType);
  // An unreadable ConfirmationType does not fail the request and falls back to 0; GUID and
  // MarkingCode may also be absent here without an error.
  auto lenient =
      parseConfirmKmRequest("<ConfirmKmRequest deviceId=\"A\" ConfirmationType=\"abc\"/>");
  ASSERT_TRUE(lenient.ok);
  EXPECT_EQ(0, lenient.value.confirmationType);

  expectFailure({"processing without deviceId", "", 2003, "Missing deviceId"},
                parseProcessingKmRequest("<GetProcessingKMResultRequest MarkingCode=\"x\"/>"));
  expectFailure({"confirm without deviceId", "", 2003, "Missing deviceId"},
                parseConfirmKmRequest("<ConfirmKmRequest GUID=\"g\"/>"));
  // Root names are compared with exact case, so "Km" in place of "KM" is treated as a different
  // root.
  expectFailure({"processing root case", "", 2005, "Unexpected XML root element"},
                parseProcessingKmRequest("<GetProcessingKmResultRequest deviceId=\"A\"/>"));
}

// Builds a request with an empty deviceId and a fixed GUID and MarkingCode. The given attributes
// go on RequestKM and the children go inside it, so each test changes only those parts.
std::string requestKm(const std::string& attributes, const std::string& children = "") {
  return "<RequestKmRequest deviceId=\"\"><RequestKM GUID=\"g-1\" MarkingCode=\"MDEw\" " +
         attributes + ">" + children + "</RequestKM></RequestKmRequest>";
}

TEST(RequestKmRequest, ReadsTheRequestWithDefaults) {
  // With only PlannedStatus given, quantity defaults to 1.0, the three integer fields default to 0
  // and both flags default to false.
  auto minimal = parseRequestKmRequest(requestKm("PlannedStatus=\"2\""));
  ASSERT_TRUE(minimal.ok) << minimal.errorMessage;
  const dto::RequestKmRequestDto& m = minimal.value;
  EXPECT_EQ("", m.deviceId);
  EXPECT_EQ("g-1", m.guid);
  EXPECT_EQ("MDEw", m.markingCode);
  EXPECT_EQ(2, m.plannedStatus);
  EXPECT_DOUBLE_EQ(1.0, m.quantity);
  EXPECT_EQ(0, m.measureOfQuantity);
  EXPECT_EQ(0, m.fractionalNumerator);
  EXPECT_EQ(0, m.fractionalDenominator);
  EXPECT_FALSE(m.waitForResult);
  EXPECT_FALSE(m.notSendToServer);

  // Quantity "2.5kg" is read from its leading number, and both "True" and "1" count as true. The
  // unrelated Other element between the two FractionalQuantity elements is skipped.
  auto full = parseRequestKmRequest(requestKm(
      "PlannedStatus=\"1\" Quantity=\"2.5kg\" MeasureOfQuantity=\"11\" WaitForResult=\"True\" "
      "NotSendToServer=\"1\"",
      "<FractionalQuantity Numerator=\"1\" Denominator=\"3\"/><Other/>"
      "<FractionalQuantity Numerator=\"2\" Denominator=\"x\"/>"));
  ASSERT_TRUE(full.ok) << full.errorMessage;
  EXPECT_DOUBLE_EQ(2.5, full.value.quantity);
  EXPECT_EQ(11, full.value.measureOfQuantity);
  EXPECT_TRUE(full.value.waitForResult);
  EXPECT_TRUE(full.value.notSendToServer);
  EXPECT_EQ(2, full.value.fractionalNumerator);    // the later element overrides
  EXPECT_EQ(3, full.value.fractionalDenominator);  // unless unreadable
}

TEST(RequestKmRequest, KeepsTheDefaultForUnreadableOptionalValues) {
  // Text with no digits, empty text, nan, inf and a value past double range all leave quantity at
  // its default of 1.0.
  const char* quantities[] = {"Quantity=\"kg\"", "Quantity=\"\"", "Quantity=\"nan\"",
                              "Quantity=\"inf\"", "Quantity=\"1e999\""};
  for (const char* quantity : quantities) {
    SCOPED_TRACE(quantity);
    // The same request also shows that MeasureOfQuantity "x" keeps 0 and that all-capital "TRUE"
    // is not read as true, while "True" in the previous test is.
    auto result = parseRequestKmRequest(requestKm(
        std::string("PlannedStatus=\"1\" MeasureOfQuantity=\"x\" WaitForResult=\"TRUE\" ") +
        quantity));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_DOUBLE_EQ(1.0, result.value.quantity);
    EXPECT_EQ(0, result.value.measureOfQuantity);
    EXPECT_FALSE(result.value.waitForResult);
  }
}

// The cases fix the order of the checks. deviceId is checked before the RequestKM content, GUID
// and MarkingCode before PlannedStatus, and both must be non-empty. The RequestKM element name
// must match exactly. PlannedStatus must be a whole number, so "1.0" gets 2004, the same as an
// absent value.
TEST(RequestKmRequest, ReportsMissingPartsInOrder) {
  const FailureCase cases[] = {
      {"no deviceId", "<RequestKmRequest><RequestKM/></RequestKmRequest>", 2003,
       "Missing deviceId"},
      {"root case", "<requestKmRequest deviceId=\"A\"/>", 2005, "Unexpected XML root element"},
      {"no RequestKM", "<RequestKmRequest deviceId=\"A\"><RequestKm/></RequestKmRequest>", 2003,
       "Missing RequestKM node"},
      {"no MarkingCode",
       "<RequestKmRequest deviceId=\"A\"><RequestKM GUID=\"g\" "
       "PlannedStatus=\"1\"/></RequestKmRequest>",
       2003, "GUID and MarkingCode are required"},
      {"empty GUID",
       "<RequestKmRequest deviceId=\"A\"><RequestKM GUID=\"\" "
       "MarkingCode=\"m\"/></RequestKmRequest>",
       2003, "GUID and MarkingCode are required"},
      {"no PlannedStatus", requestKm(""), 2004, "Invalid PlannedStatus"},
      {"PlannedStatus 1.0", requestKm("PlannedStatus=\"1.0\""), 2004, "Invalid PlannedStatus"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parseRequestKmRequest(c.xml));
}

// The marking-code results are written with an XML declaration, a line break after each line and a
// space before "/>". Their booleans are written "True"/"False" with a capital letter.
TEST(KmResults, WriteTheDefaultDeclarationAndOneIndentedElement) {
  const std::string request = buildRequestKmResult({true, false});
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n<RequestKMResult Checking=\"True\" CheckingResult=\"False\" />\n",
      request);
  EXPECT_WELL_FORMED(request);

  // The braced fields go in the order GUID, Result, ResultCode, StatusInfo, HandleCode, as the
  // expected text shows; the ampersand in the GUID is escaped as &amp;.
  const std::string withGuid = buildProcessingKmResult({"a&b-1", true, -1, 5, 0});
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n<ProcessingKMResult GUID=\"a&amp;b-1\" Result=\"True\" "
      "ResultCode=\"-1\" "
      "StatusInfo=\"5\" HandleCode=\"0\" />\n",
      withGuid);
  EXPECT_WELL_FORMED(withGuid);

  // An empty GUID leaves the GUID attribute out entirely; it is not written as an empty value.
  const std::string noGuid = buildProcessingKmResult({"", false, 0, 0, 2});
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n<ProcessingKMResult Result=\"False\" ResultCode=\"0\" "
      "StatusInfo=\"0\" "
      "HandleCode=\"2\" />\n",
      noGuid);
  EXPECT_WELL_FORMED(noGuid);
}

}  // namespace
