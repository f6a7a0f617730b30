// The ProcessCheckRequest and ProcessCorrectionCheckRequest documents.
#include <gtest/gtest.h>

#include <string>

#include "contracts/xml_km_contracts.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

// Check package for the request tests. correction goes inside Parameters, and an empty cashier
// makes the package invalid. The &amp; and &#10; entities show that escaped text is decoded once
// when the package is read from inside the request.
std::string checkPackage(const std::string& correction = "",
                         const std::string& cashier = "Иванов") {
  return "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"" +
         cashier + "\">" + correction +
         "</Parameters><Positions><FiscalString Name=\"Хлеб &amp; соль\" Quantity=\"1\" "
         "PriceWithDiscount=\"50\" "
         "AmountWithDiscount=\"50\" VATRate=\"20\"/><TextString Text=\"a&#10;b\"/></Positions>"
         "<Payments Cash=\"50\"/></CheckPackage>";
}

// Builds a request root with its attributes written verbatim and body as its only content.
std::string checkRequest(const std::string& root, const std::string& attributes,
                         const std::string& body) {
  return "<" + root + " " + attributes + ">" + body + "</" + root + ">";
}

// A sale request: deviceId, electronically and printError become fields, and the CheckPackage
// child goes through the check package reader.
TEST(ProcessCheckRequestXml, ReadsTheEmbeddedCheckAndFlags) {
  auto result = parseProcessCheckRequestXml(checkRequest(
      "ProcessCheckRequest",
      "version=\"1.0\" deviceId=\"A1\" electronically=\"True\" printError=\"1\"", checkPackage()));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::ProcessCheckRequestDto& r = result.value;
  EXPECT_EQ("A1", r.deviceId);
  EXPECT_TRUE(r.electronically);
  EXPECT_TRUE(r.printError);
  EXPECT_FALSE(r.isCorrection);
  ASSERT_EQ(2u, r.checkPackage.positions.size());
  EXPECT_EQ("Хлеб & соль", r.checkPackage.positions[0].name);  // survives writing back to text
  // The &#10; entity arrives as a real newline.
  EXPECT_EQ("a\nb", r.checkPackage.positions[1].text);
  EXPECT_DOUBLE_EQ(50.0, r.checkPackage.cash);
}

// These flags use other words than the check package. "True" counts here along with "true" and
// "1", while "TRUE", "2", empty and absent read as false. An empty deviceId and any version are
// accepted.
TEST(ProcessCheckRequestXml, ReadsFlagsWithTheMarkingCodeWords) {
  struct Case {
    const char* attributes;
    bool electronically;
  };
  const Case cases[] = {
      {"electronically=\"True\"", true},
      {"electronically=\"true\"", true},
      {"electronically=\"1\"", true},
      {"electronically=\"\"", false},
      {"electronically=\"TRUE\"", false},
      {"electronically=\"2\"", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto result = parseProcessCheckRequestXml(
        checkRequest("ProcessCheckRequest",
                     std::string("deviceId=\"\" version=\"9\" ") + c.attributes, checkPackage()));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_EQ(c.electronically, result.value.electronically);
    EXPECT_FALSE(result.value.printError);
    EXPECT_EQ("", result.value.deviceId);
  }
}

// Only the first CheckPackage child is read, so an empty second one is ignored, and a leading
// child with another name is skipped.
TEST(ProcessCheckRequestXml, ReadsOnlyTheFirstCheckPackage) {
  auto result = parseProcessCheckRequestXml(
      checkRequest("ProcessCheckRequest", "deviceId=\"A\"", checkPackage() + "<CheckPackage/>"));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  auto secondOnly = parseProcessCheckRequestXml(
      checkRequest("ProcessCheckRequest", "deviceId=\"A\"", "<Other/>" + checkPackage()));
  ASSERT_TRUE(secondOnly.ok) << secondOnly.errorMessage;
  // The correction rules belong to the correction reader only.
  auto noCorrectionData = parseProcessCheckRequestXml(checkRequest(
      "ProcessCheckRequest", "deviceId=\"A\"", checkPackage("<CorrectionData Type=\"1\"/>")));
  ASSERT_TRUE(noCorrectionData.ok) << noCorrectionData.errorMessage;
  // CorrectionData inside a sale request is not checked and does not make the request a
  // correction.
  EXPECT_FALSE(noCorrectionData.value.isCorrection);
}

struct FailureCase {
  const char* name;
  std::string xml;
  int code;
  std::string message;
};

// Request checks run in this order: empty text, XML parse, root name, deviceId, then a child named
// exactly CheckPackage. After that, the package reader's own errors pass through with their codes.
TEST(ProcessCheckRequestXml, ReportsFailuresInOrder) {
  const FailureCase cases[] = {
      {"empty", "", 2001, "XML input is empty"},
      {"broken", "<ProcessCheckRequest deviceId=\"A\">", 2001,
       "XML parse error: Start-end tags mismatch"},
      {"correction document",
       checkRequest("ProcessCorrectionCheckRequest", "deviceId=\"A\"", checkPackage()), 2005,
       "Unexpected XML root element"},
      {"no deviceId and no package", checkRequest("ProcessCheckRequest", "version=\"1.0\"", ""),
       2003, "Missing deviceId"},
      {"no package", checkRequest("ProcessCheckRequest", "deviceId=\"A\"", "<checkPackage/>"), 2003,
       "Missing CheckPackage"},
      {"package rejected",
       checkRequest("ProcessCheckRequest", "deviceId=\"A\"", checkPackage("", "")), 2004,
       "Invalid Parameters section"},
      {"package without positions",
       checkRequest("ProcessCheckRequest", "deviceId=\"A\"",
                    "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" "
                    "CashierName=\"К\"/></CheckPackage>"),
       2003, "Missing Positions section"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseProcessCheckRequestXml(c.xml);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.errorCode);
    EXPECT_EQ(c.message, result.errorMessage);
    EXPECT_EQ("", result.value.deviceId);
    EXPECT_TRUE(result.value.checkPackage.positions.empty());
  }
}

// Correction request with deviceId A, placing the given CorrectionData inside the package's
// Parameters.
std::string correction(const std::string& correctionData) {
  return checkRequest("ProcessCorrectionCheckRequest",
                      "version=\"1.0\" deviceId=\"A\" electronically=\"false\"",
                      checkPackage(correctionData));
}

// Type 0 needs no Number, and a Date of one space counts as given.
TEST(ProcessCorrectionCheckRequestXml, AcceptsCorrectionsWithTheirBasis) {
  const char* accepted[] = {
      "<CorrectionData Type=\"1\" Date=\"2026-12-01\" Number=\"П-1\"/>",
      "<CorrectionData Type=\"0\" Date=\"2026-12-01\"/>",
      "<CorrectionData Date=\" \"/>",  // only emptiness is tested
  };
  for (const char* data : accepted) {
    SCOPED_TRACE(data);
    auto result = parseProcessCorrectionCheckRequestXml(correction(data));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_TRUE(result.value.isCorrection);
    EXPECT_EQ("A", result.value.deviceId);
  }
}

// Date is checked before Number, so a Type 1 with neither reports the Date. No CorrectionData at
// all also reads as a missing Date.
TEST(ProcessCorrectionCheckRequestXml, RequiresTheDateAndForAnOrderTheNumber) {
  const std::string noDate = "В CorrectionData обязательно поле Date";
  const std::string noNumber =
      "В CorrectionData поле Number обязательно для Type=1 (по предписанию)";
  const FailureCase cases[] = {
      {"no CorrectionData", correction(""), 2003, noDate},
      {"empty Date", correction("<CorrectionData Type=\"0\" Date=\"\" Number=\"1\"/>"), 2003,
       noDate},
      {"both rules fail", correction("<CorrectionData Type=\"1\"/>"), 2003, noDate},
      {"order without number", correction("<CorrectionData Type=\"1\" Date=\"2026-12-01\"/>"), 2003,
       noNumber},
      {"order with empty number", correction("<CorrectionData Type=\"1\" Date=\"d\" Number=\"\"/>"),
       2003, noNumber},
      {"sale document", checkRequest("ProcessCheckRequest", "deviceId=\"A\"", checkPackage()), 2005,
       "Unexpected XML root element"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseProcessCorrectionCheckRequestXml(c.xml);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.errorCode);
    EXPECT_EQ(c.message, result.errorMessage);
    // A rejected request leaves isCorrection false.
    EXPECT_FALSE(result.value.isCorrection);
  }
}

}  // namespace
