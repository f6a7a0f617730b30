// 1C's InputParameters and the shift, status, report, check-copy, cash and text requests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contracts/failure_case.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_internal.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

using zr24_contracts_test::expectFailure;
using zr24_contracts_test::FailureCase;

// Attribute names are matched with exact case, so a lower-case cashierName is ignored and
// CashierINN fills cashierInn. "1" reads as true, while "yes" leaves printRequired unset and does
// not fail the request.
TEST(InputParameters, ReadsCashierSaleAndToleratedFlags) {
  auto result = parseInputParameters(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<InputParameters><Parameters CashierName=\"Иванов И.И.\" CashierINN=\"7701\" "
      "SaleAddress=\"ул. Ленина, 1\" SaleLocation=\"\" TimeSynchronization=\"1\" "
      "PrintRequired=\"yes\" cashierName=\"ignored\"/></InputParameters>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::OpenShiftInputParametersDto& r = result.value;
  EXPECT_EQ("Иванов И.И.", r.cashierName);
  EXPECT_EQ("7701", r.cashierInn);
  EXPECT_EQ("ул. Ленина, 1", r.saleAddress);
  EXPECT_EQ("", r.saleLocation);
  EXPECT_EQ(std::optional<bool>(true), r.timeSynchronization);
  EXPECT_FALSE(r.printRequired.has_value());  // an unreadable flag stays unset

  // The open-shift reader takes the same document. An empty Parameters element yields empty
  // strings and leaves both flags unset.
  auto bare = parseOpenShiftInputParameters("<InputParameters><Parameters/></InputParameters>");
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ("", bare.value.cashierName);
  EXPECT_FALSE(bare.value.timeSynchronization.has_value());
  EXPECT_FALSE(bare.value.printRequired.has_value());
}

// Any text that fails to parse gets code 2001 and one fixed message, whatever the parser's reason.
// Root and Parameters problems are 2003 here, not 2005. InputParameters must be the document
// element itself, so a nested one does not count.
TEST(InputParameters, RejectsUnreadableAndMisshapenDocuments) {
  const FailureCase cases[] = {
      {"empty", "", 2001, "Invalid XML in InputParameters"},
      {"not XML", "cashier", 2001, "Invalid XML in InputParameters"},
      {"broken", "<InputParameters><Parameters></InputParameters>", 2001,
       "Invalid XML in InputParameters"},
      {"wrong root", "<Parameters CashierName=\"A\"/>", 2003,
       "Missing required root element: InputParameters"},
      {"nested root", "<Root><InputParameters><Parameters/></InputParameters></Root>", 2003,
       "Missing required root element: InputParameters"},
      {"no Parameters", "<InputParameters><Other/></InputParameters>", 2003,
       "Missing required element: Parameters"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parseInputParameters(c.xml));
}

// The text after the NUL would break parsing if it were read. It is never seen, so the document
// reads as if it ended at the NUL.
TEST(InputParameters, StopsAtTheFirstNulCharacter) {
  std::string text = "<InputParameters><Parameters CashierName=\"A\"/></InputParameters>";
  text += std::string("\0junk<", 6);
  auto result = parseInputParameters(text);
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("A", result.value.cashierName);
}

// Each field is looked up first under its lower-camel name and then under its capitalised name; an
// empty lower-camel value also falls through. The misspelt CashierInn is never consulted.
// SaleAddress is found only in capitalised form and saleLocation only in lower camel.
TEST(ShiftRequests, PreferLowerCamelNamesAndFallBackToCapitalisedOnes) {
  auto result = parseOpenShiftRequest(
      "<OpenShiftRequest version=\"1.0\" deviceId=\"A\" cashierName=\"Петров\" "
      "CashierName=\"Сидоров\" "
      "cashierInn=\"\" CashierINN=\"7702\" CashierInn=\"wrong case\" SaleAddress=\"Адрес\" "
      "saleLocation=\"Зал\" printRequired=\"TRUE\" PrintRequired=\"false\" "
      "TimeSynchronization=\"0\"/>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::OpenShiftRequestDto& r = result.value;
  EXPECT_EQ("A", r.deviceId);
  EXPECT_EQ("Петров", r.cashierName);  // both given: lower camel wins
  EXPECT_EQ("7702", r.cashierInn);     // lower camel empty: capitalised read
  EXPECT_EQ("Адрес", r.saleAddress);
  EXPECT_EQ("Зал", r.saleLocation);
  EXPECT_EQ(std::optional<bool>(false), r.printRequired);  // TRUE unreadable, so PrintRequired
  EXPECT_EQ(std::optional<bool>(false), r.timeSynchronization);

  // The close-shift reader takes the lower-camel flags, and an absent sale address leaves an empty
  // string.
  auto close = parseCloseShiftRequest(
      "<CloseShiftRequest version=\"1.0\" deviceId=\"B\" CashierName=\"Кассир\" "
      "timeSynchronization=\"true\" printRequired=\"1\"/>");
  ASSERT_TRUE(close.ok) << close.errorMessage;
  EXPECT_EQ("B", close.value.deviceId);
  EXPECT_EQ("Кассир", close.value.cashierName);
  EXPECT_EQ(std::optional<bool>(true), close.value.timeSynchronization);
  EXPECT_EQ(std::optional<bool>(true), close.value.printRequired);
  EXPECT_EQ("", close.value.saleAddress);
}

// Both shift records are filled by the one shared reader; each takes the same six fields.
TEST(ShiftRequests, OpenAndCloseRecordsGetTheSameSixFields) {
  // Loading the element directly with pugixml lets the shared reader run on a bare element,
  // without the root and deviceId checks that the request parsers make.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<E cashierName=\"\" CashierName=\"Кассир\" cashierInn=\"7702\" CashierINN=\"x\" "
      "SaleAddress=\"Адрес\" saleLocation=\"\" SaleLocation=\"Зал\" "
      "timeSynchronization=\"yes\" TimeSynchronization=\"1\" PrintRequired=\"False\"/>"));
  dto::OpenShiftRequestDto open;
  dto::CloseShiftRequestDto close;
  // The same element is passed once with each record type, so any difference in the fields read
  // would show up in the comparisons below.
  fillOpenShiftFieldsFromAttributes(doc.child("E"), &open);
  fillOpenShiftFieldsFromAttributes(doc.child("E"), &close);
  EXPECT_EQ("Кассир", open.cashierName);  // lower camel empty: capitalised read
  EXPECT_EQ("7702", open.cashierInn);
  EXPECT_EQ("Адрес", open.saleAddress);
  EXPECT_EQ("Зал", open.saleLocation);
  EXPECT_EQ(std::optional<bool>(true), open.timeSynchronization);  // "yes" is no boolean
  EXPECT_EQ(std::nullopt, open.printRequired);  // "False" is none in these documents
  EXPECT_EQ("", open.deviceId);                // the loader's business, not this reader's
  EXPECT_EQ(open.cashierName, close.cashierName);
  EXPECT_EQ(open.cashierInn, close.cashierInn);
  EXPECT_EQ(open.saleAddress, close.saleAddress);
  EXPECT_EQ(open.saleLocation, close.saleLocation);
  EXPECT_EQ(open.timeSynchronization, close.timeSynchronization);
  EXPECT_EQ(open.printRequired, close.printRequired);
}

// Each reader fills only the fields its own document carries: the X report takes the cashier name,
// INN and print flag, and the settlement report takes the sale address, location and print flag,
// in either naming style.
TEST(ShiftRequests, ReadOnlyTheFieldsOfTheirOwnDocument) {
  auto status =
      parseGetCurrentStatusRequest("<GetCurrentStatusRequest version=\"1.0\" deviceId=\"A\"/>");
  ASSERT_TRUE(status.ok);
  EXPECT_FALSE(status.value.printRequired.has_value());

  auto report = parsePrintXReportRequest(
      "<PrintXReportRequest version=\"1.0\" deviceId=\"A\" CashierName=\"К\" cashierInn=\"1\" "
      "PrintRequired=\"0\"/>");
  ASSERT_TRUE(report.ok);
  EXPECT_EQ("К", report.value.cashierName);
  EXPECT_EQ("1", report.value.cashierInn);
  EXPECT_EQ(std::optional<bool>(false), report.value.printRequired);

  auto settlements = parseReportCurrentStatusRequest(
      "<ReportCurrentStatusRequest version=\"1.0\" deviceId=\"A\" saleAddress=\"a\" "
      "SaleLocation=\"l\" "
      "printRequired=\"true\"/>");
  ASSERT_TRUE(settlements.ok);
  EXPECT_EQ("a", settlements.value.saleAddress);
  EXPECT_EQ("l", settlements.value.saleLocation);
  EXPECT_EQ(std::optional<bool>(true), settlements.value.printRequired);

  // Here a missing deviceId gives the message "Missing required attribute: deviceId", which
  // differs from the text the marking-code readers use.
  const FailureCase cases[] = {
      {"no deviceId", "<GetCurrentStatusRequest version=\"1.0\"/>", 2003,
       "Missing required attribute: deviceId"},
      {"other root", "<OpenShiftRequest version=\"1.0\" deviceId=\"A\"/>", 2005,
       "Unexpected XML root element"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parseGetCurrentStatusRequest(c.xml));
}

std::string copyRequest(const std::string& attributes) {
  return "<PrintCheckCopyRequest version=\"1.0\" deviceId=\"A\" " + attributes + "/>";
}

// The number is read like std::stoi: leading blanks are skipped, text after the digits is ignored
// and a minus sign is allowed. An absent attribute gives 2003, while empty text, a word or a value
// beyond int range gives 2004.
TEST(PrintCheckCopyRequest, ReadsTheNumberAsStoiDoes) {
  const std::pair<const char*, int> accepted[] = {{"checkNumber=\"12\"", 12},
                                                  {"checkNumber=\"12abc\"", 12},
                                                  {"checkNumber=\"-5\"", -5},
                                                  {"checkNumber=\" 7\"", 7},
                                                  {"checkNumber=\"0\"", 0}};
  for (const auto& [attributes, number] : accepted) {
    SCOPED_TRACE(attributes);
    auto result = parsePrintCheckCopyRequest(copyRequest(attributes));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_EQ(number, result.value.checkNumber);
  }
  const FailureCase cases[] = {
      {"absent", copyRequest(""), 2003, "Missing required attribute: checkNumber"},
      {"empty", copyRequest("checkNumber=\"\""), 2004, "Invalid checkNumber attribute"},
      {"word", copyRequest("checkNumber=\"abc\""), 2004, "Invalid checkNumber attribute"},
      {"too large", copyRequest("checkNumber=\"99999999999\""), 2004,
       "Invalid checkNumber attribute"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parsePrintCheckCopyRequest(c.xml));
}

std::string cashRequest(const std::string& attributes) {
  return "<CashInOutcomeRequest version=\"1.0\" deviceId=\"A\" " + attributes + "/>";
}

// When isCashIn is absent or empty, a negative amount means cash out and zero or more means cash
// in. A given isCashIn wins over the sign, so "1" with -3 stays cash in, and the amount always
// keeps its sign. An absent or empty amount is 0, and text after the number is ignored.
TEST(CashInOutcomeRequest, TakesTheDirectionFromTheAmountUnlessGiven) {
  struct Case {
    const char* attributes;
    bool isCashIn;
    double amount;
  };
  const Case cases[] = {
      {"amount=\"-100\"", false, -100.0},
      {"amount=\"100\" isCashIn=\"false\"", false, 100.0},
      {"", true, 0.0},
      {"amount=\"\"", true, 0.0},
      {"amount=\"0\"", true, 0.0},
      {"amount=\"1500.50 руб\"", true, 1500.5},
      {"amount=\" 12.5\" isCashIn=\"\"", true, 12.5},
      {"amount=\"-3\" isCashIn=\"1\"", true, -3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto result = parseCashInOutcomeRequest(cashRequest(c.attributes));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_EQ(c.isCashIn, result.value.isCashIn);
    EXPECT_DOUBLE_EQ(c.amount, result.value.amount);
  }
  // The cash request also reads the cashier name, INN and print flag in capitalised form.
  auto cashier = parseCashInOutcomeRequest(
      cashRequest("amount=\"1\" CashierName=\"Кассир\" CashierINN=\"12\" PrintRequired=\"1\""));
  ASSERT_TRUE(cashier.ok);
  EXPECT_EQ("Кассир", cashier.value.cashierName);
  EXPECT_EQ("12", cashier.value.cashierInn);
  EXPECT_EQ(std::optional<bool>(true), cashier.value.printRequired);
}

TEST(CashInOutcomeRequest, RefusesAmountsThatAreNotNumbers) {
  // Unlike the marking-code quantity, an unreadable amount here fails the request. The amount is
  // checked before isCashIn, so the first case reports the amount. "True" with a capital letter is
  // refused as a flag, while "false" and "1" are accepted.
  const FailureCase cases[] = {
      {"word before bad flag", cashRequest("amount=\"abc\" isCashIn=\"maybe\""), 2004,
       "Invalid value for attribute: amount"},
      {"nan", cashRequest("amount=\"nan\""), 2004, "Invalid value for attribute: amount"},
      {"inf", cashRequest("amount=\"inf\""), 2004, "Invalid value for attribute: amount"},
      {"-infinity", cashRequest("amount=\"-infinity\""), 2004,
       "Invalid value for attribute: amount"},
      {"out of range", cashRequest("amount=\"1e999\""), 2004,
       "Invalid value for attribute: amount"},
      {"bad flag", cashRequest("amount=\"5\" isCashIn=\"True\""), 2004,
       "Invalid value for attribute: isCashIn"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parseCashInOutcomeRequest(c.xml));
}

std::string textDocument(const std::string& lines) {
  return "<PrintTextDocumentRequest version=\"1.0\" deviceId=\"A\">" + lines +
         "</PrintTextDocumentRequest>";
}

// Only direct Line children are read, in document order. Other elements and deeper Lines are
// skipped. barcodeType is dropped for text lines, and empty data is accepted.
TEST(PrintTextDocumentRequest, ReadsTextLinesAndBarcodesInOrder) {
  auto result = parsePrintTextDocumentRequest(
      textDocument("<Line type=\"TextString\" data=\"Привет\" barcodeType=\"ignored\"/>"
                   "<Other type=\"TextString\" data=\"skipped\"/>"
                   "<Group><Line type=\"TextString\" data=\"too deep\"/></Group>"
                   "<Line type=\"Barcode\" barcodeType=\"QR\" data=\"aGVsbG8=\"/>"
                   "<Line type=\"TextString\" data=\"\"/>"));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  using LineType = dto::PrintTextDocumentRequestDto::LineType;
  const auto& lines = result.value.lines;
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(LineType::TextString, lines[0].type);
  EXPECT_EQ("Привет", lines[0].data);
  EXPECT_EQ("", lines[0].barcodeType);
  EXPECT_EQ(LineType::Barcode, lines[1].type);
  EXPECT_EQ("QR", lines[1].barcodeType);
  EXPECT_EQ("aGVsbG8=", lines[1].data);
  EXPECT_EQ("", lines[2].data);
}

TEST(PrintTextDocumentRequest, RejectsTheWholeDocumentForOneBadLine) {
  const std::string good =
      "<Line type=\"TextString\" data=\"1\"/><Line type=\"TextString\" data=\"2\"/>";
  // Line types must match exactly. Barcode lines need a non-empty barcodeType. A document with no
  // Line at all gets 2003.
  const FailureCase cases[] = {
      {"no lines", textDocument("<Text/>"), 2003,
       "PrintTextDocumentRequest must contain at least one Line"},
      {"no type", textDocument("<Line data=\"x\"/>"), 2003,
       "Missing required line attributes: type/data"},
      {"no data", textDocument("<Line type=\"TextString\"/>"), 2003,
       "Missing required line attributes: type/data"},
      {"lower-case type", textDocument("<Line type=\"textstring\" data=\"x\"/>"), 2004,
       "Invalid line type"},
      {"barcode without type", textDocument("<Line type=\"Barcode\" barcodeType=\"\" data=\"x\"/>"),
       2003, "Missing required line attribute for Barcode: barcodeType"},
      {"third line bad", textDocument(good + "<Line type=\"Picture\" data=\"x\"/>"), 2004,
       "Invalid line type"},
  };
  // A bad line anywhere, even after two good ones, fails the whole request and leaves the lines
  // empty; no partial result is kept.
  for (const FailureCase& c : cases) {
    auto result = parsePrintTextDocumentRequest(c.xml);
    expectFailure(c, result);
    EXPECT_TRUE(result.value.lines.empty());
  }
}

}  // namespace
