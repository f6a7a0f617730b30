// The check package records and their reader.
#include <gtest/gtest.h>

#include <string>

#include "contracts/xml_check_contracts.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;
using dto::CheckPositionKind;

// Smallest Parameters the reader accepts. The failure cases show that operation type, taxation
// system and a non-empty cashier name are each required.
const char kParameters[] =
    "<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"Иванов\"/>";
// Smallest accepted FiscalString. The failure cases reject it when Name or VATRate is missing, or
// when Quantity, price or amount is not a finite number.
const char kFiscalString[] =
    "<FiscalString Name=\"Хлеб\" Quantity=\"1\" PriceWithDiscount=\"50\" AmountWithDiscount=\"50\" "
    "VATRate=\"20\"/>";

// Wraps Parameters and positions into a CheckPackage. Positions is always written, even when
// empty, and rest goes after it for Payments and the like.
std::string package(const std::string& parameters, const std::string& positions,
                    const std::string& rest = "") {
  return "<CheckPackage>" + parameters + "<Positions>" + positions + "</Positions>" + rest +
         "</CheckPackage>";
}

// Pins the defaults: -1 for agentType and calculationAgent marks a value that was not given, where
// 0 could be a real code. TextString and Barcode keep the numbers 1 and 2.
TEST(CheckRecords, DefaultsTellMissingValuesFromGivenOnes) {
  const dto::CheckPackageDto package;
  EXPECT_EQ(1, package.parameters.operationType);
  EXPECT_EQ(0, package.parameters.taxationSystem);
  EXPECT_EQ(-1, package.parameters.agentType);
  EXPECT_TRUE(package.positions.empty());
  EXPECT_EQ(0.0, package.cash + package.electronicPayment + package.prePayment +
                     package.postPayment + package.barter);
  EXPECT_TRUE(package.electronicPaymentInfo.empty());
  const dto::CheckPositionDto position;
  EXPECT_EQ(CheckPositionKind::FiscalString, position.kind);
  EXPECT_EQ(-1, position.calculationAgent);
  EXPECT_EQ(0, position.fractionalNumerator);
  EXPECT_EQ(0, position.fractionalDenominator);
  EXPECT_EQ(1, static_cast<int>(CheckPositionKind::TextString));
  EXPECT_EQ(2, static_cast<int>(CheckPositionKind::Barcode));

  // Assignment replaces the whole record: the target's three positions become the source's one,
  // its payment info empties and cash returns to the source's 0.
  dto::CheckPackageDto target;
  target.positions.resize(3);
  target.electronicPaymentInfo.resize(2);
  target.cash = 7;
  dto::CheckPackageDto source;
  source.positions.resize(1);
  source.barter = 4;
  target = source;
  EXPECT_EQ(1u, target.positions.size());
  EXPECT_TRUE(target.electronicPaymentInfo.empty());
  EXPECT_EQ(0.0, target.cash);
  EXPECT_EQ(4.0, target.barter);
}

// One document with every section the reader knows, plus malformed optional values, to pin how
// each field is read.
TEST(CheckPackageReader, ReadsAFullCheck) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<CheckPackage version=\"2.0\">"
      "<Parameters OperationType=\"2\" TaxationSystem=\"1\" CashierName=\"Иванов И.И.\" "
      "CashierINN=\"7701\" "
      "CustomerEmail=\"a@b.ru\" CustomerPhone=\"+79990000000\" SenderEmail=\"s@b.ru\" "
      "SaleAddress=\"Адрес\" "
      "SaleLocation=\"Зал\" AutomatNumber=\"A-1\" AgentType=\"4\" AdditionalAttribute=\"доп\" "
      "OperationOnline=\"1\" TimeZone=\"3\" GroupingPositionsWhenPrinting=\"\">"
      "<CustomerDetail Info=\"ООО Клиент\" INN=\"7702\" DateOfBirth=\"01.01.1990\" "
      "Citizenship=\"643\" "
      "DocumentTypeCode=\"21\" DocumentData=\"4500 123456\" Address=\"Москва\"/>"
      "<UserAttribute Name=\"n\" Value=\"v\"/>"
      "<IndustryAttribute IdentifierFOIV=\"030\" DocumentDate=\"01.02.2026\" DocumentNumber=\"5\" "
      "AttributeValue=\"x\"/>"
      "<OperationalAttribute DateTime=\"2026-12-13T10:00:00\" OperationID=\"7\" "
      "OperationData=\"d\"/>"
      "<CorrectionData Type=\"1\" Description=\"desc\" Date=\"2026-12-01\" Number=\"N-1\"/>"
      "<AgentData AgentOperation=\"op\" AgentPhone=\"1\" PaymentProcessorPhone=\"2\" "
      "AcquirerOperatorPhone=\"3\" "
      "AcquirerOperatorName=\"name\" AcquirerOperatorAddress=\"addr\" AcquirerOperatorINN=\"inn\"/>"
      "<VendorData VendorPhone=\"p\" VendorName=\"v\" VendorINN=\"i\"/>"
      "</Parameters>"
      "<Positions>"
      "<TextString Text=\"Начало\"/>"
      "<FiscalString Name=\"Молоко\" Quantity=\"2.5\" PriceWithDiscount=\"80.4\" "
      "AmountWithDiscount=\"201\" "
      "DiscountAmount=\"abc\" Department=\"2\" VATRate=\"10\" VATAmount=\"18.27\" "
      "PaymentMethod=\"4\" "
      "CalculationSubject=\"1\" CalculationAgent=\"x\" MeasureOfQuantity=\"11\" "
      "MarkingCode=\"MDEw\" "
      "CountryOfOrigin=\"643\" CustomsDeclaration=\"cd\" AdditionalAttribute=\"aa\" "
      "ExciseAmount=\"1.5\">"
      "<GoodCodeData MarkingCode=\"m\" EAN=\"e\" MI=\"mi\" Raw=\"r\"/>"
      "<FractionalQuantity Numerator=\"1\" Denominator=\"3\"/>"
      "<FractionalQuantity Denominator=\"4\"/>"
      "<AgentData AgentPhone=\"9\"/><VendorData VendorINN=\"vi\"/>"
      "<IndustryAttribute AttributeValue=\"pos\"/>"
      "</FiscalString>"
      "<Barcode Type=\"QR\" ValueBase64=\"aGk=\"/>"
      "<Unknown Name=\"skipped\"/>"
      "<FiscalString Name=\"Сдача\" Quantity=\"-1\" PriceWithDiscount=\"0\" "
      "AmountWithDiscount=\"0\" VATRate=\"none\"/>"
      "</Positions>"
      "<Payments Cash=\"100\" ElectronicPayment=\"101.5\" PrePayment=\"0\" PostPayment=\"x\" "
      "Barter=\"abc\"/>"
      "<ElectronicPaymentInfo>"
      "<ElectronicPayment Amount=\"50\" PaymentMethod=\"1\" Identifiers=\"id1\" "
      "AdditionalInformation=\"i1\"/>"
      "<Other/>"
      "<ElectronicPayment PaymentMethod=\"2\"/>"
      "<ElectronicPayment Amount=\"nan\" Identifiers=\"id3\"/>"
      "</ElectronicPaymentInfo>"
      "</CheckPackage>";
  auto result = parseCheckPackage(text);
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::CheckPackageDto& p = result.value;
  const dto::CheckParametersDto& params = p.parameters;
  EXPECT_EQ(2, params.operationType);
  EXPECT_EQ(1, params.taxationSystem);
  EXPECT_EQ("Иванов И.И.", params.cashierName);
  EXPECT_EQ("7701", params.cashierInn);
  EXPECT_EQ("+79990000000", params.customerPhone);
  EXPECT_EQ("A-1", params.automatNumber);
  EXPECT_EQ(4, params.agentType);
  EXPECT_TRUE(params.operationOnline);
  EXPECT_EQ(3, params.timeZone);
  // An empty flag reads as false.
  EXPECT_FALSE(params.groupingPositionsWhenPrinting);
  EXPECT_EQ(643, params.customerDetail.citizenship);
  EXPECT_EQ("4500 123456", params.customerDetail.documentData);
  EXPECT_EQ("v", params.userAttribute.value);
  EXPECT_EQ("030", params.industryAttribute.identifierFoiv);
  EXPECT_EQ("7", params.operationalAttribute.operationId);
  EXPECT_EQ(1, params.correctionData.type);
  EXPECT_EQ("N-1", params.correctionData.number);
  EXPECT_EQ("inn", params.agentData.acquirerOperatorInn);
  EXPECT_EQ("i", params.vendorData.vendorInn);

  // Four positions, not five: the Unknown element is skipped and document order is kept.
  ASSERT_EQ(4u, p.positions.size());
  EXPECT_EQ(CheckPositionKind::TextString, p.positions[0].kind);
  EXPECT_EQ("Начало", p.positions[0].text);
  EXPECT_EQ("", p.positions[0].name);
  const dto::CheckPositionDto& milk = p.positions[1];
  EXPECT_EQ(CheckPositionKind::FiscalString, milk.kind);
  EXPECT_DOUBLE_EQ(2.5, milk.quantity);
  EXPECT_DOUBLE_EQ(80.4, milk.priceWithDiscount);
  EXPECT_DOUBLE_EQ(201.0, milk.amountWithDiscount);
  // An unreadable optional number such as DiscountAmount="abc" falls back to 0 rather than failing
  // the check.
  EXPECT_EQ(0.0, milk.discountAmount);
  EXPECT_EQ(2, milk.department);
  EXPECT_EQ("10", milk.vatRate);
  EXPECT_DOUBLE_EQ(18.27, milk.vatAmount);
  EXPECT_EQ(4, milk.paymentMethod);
  EXPECT_EQ(1, milk.calculationSubject);
  // An unreadable CalculationAgent falls back to -1, the not-given value, not to 0.
  EXPECT_EQ(-1, milk.calculationAgent);
  EXPECT_EQ(11, milk.measureOfQuantity);
  EXPECT_EQ(1, milk.fractionalNumerator);    // kept from the first FractionalQuantity
  EXPECT_EQ(4, milk.fractionalDenominator);  // taken from the second
  EXPECT_EQ("e", milk.goodCodeData.ean);
  EXPECT_EQ("MDEw", milk.markingCode);
  EXPECT_EQ("cd", milk.customsDeclaration);
  EXPECT_DOUBLE_EQ(1.5, milk.exciseAmount);
  EXPECT_EQ("9", milk.agentData.agentPhone);
  EXPECT_EQ("vi", milk.vendorData.vendorInn);
  EXPECT_EQ("pos", milk.industryAttribute.attributeValue);
  EXPECT_EQ(CheckPositionKind::Barcode, p.positions[2].kind);
  EXPECT_EQ("QR", p.positions[2].barcodeType);
  EXPECT_EQ("aGk=", p.positions[2].barcodeValueBase64);
  // A negative quantity is accepted; the reader checks no ranges.
  EXPECT_DOUBLE_EQ(-1.0, p.positions[3].quantity);

  EXPECT_DOUBLE_EQ(100.0, p.cash);
  EXPECT_DOUBLE_EQ(101.5, p.electronicPayment);
  // PostPayment "x" and Barter "abc" read as 0.
  EXPECT_EQ(0.0, p.postPayment);
  EXPECT_EQ(0.0, p.barter);
  // Three entries: the Other element is skipped, while entries with a missing or unreadable Amount
  // are kept with 0.
  ASSERT_EQ(3u, p.electronicPaymentInfo.size());
  EXPECT_DOUBLE_EQ(50.0, p.electronicPaymentInfo[0].amount);
  EXPECT_EQ("i1", p.electronicPaymentInfo[0].additionalInformation);
  EXPECT_EQ(0.0, p.electronicPaymentInfo[1].amount);
  EXPECT_EQ(2, p.electronicPaymentInfo[1].paymentMethod);
  EXPECT_EQ(0.0, p.electronicPaymentInfo[2].amount);  // "nan" is not an amount
  EXPECT_EQ("id3", p.electronicPaymentInfo[2].identifiers);
}

// A repeated sub-element of Parameters replaces the earlier one whole instead of merging. INN and
// Citizenship from the first CustomerDetail are gone, and the second CorrectionData's Type "x"
// gives 0 with only its Date kept.
TEST(CheckPackageReader, ReplacesRepeatedSubElementsWhole) {
  auto result = parseCheckPackage(package(
      "<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"К\" AgentType=\"x\">"
      "<CustomerDetail Info=\"first\" INN=\"only in first\" Citizenship=\"643\"/>"
      "<CustomerDetail Info=\"second\"/>"
      "<CorrectionData Type=\"1\" Number=\"n\"/><CorrectionData Type=\"x\" Date=\"d\"/>"
      "</Parameters>",
      kFiscalString));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::CheckParametersDto& params = result.value.parameters;
  EXPECT_EQ("second", params.customerDetail.info);
  EXPECT_EQ("", params.customerDetail.inn);
  EXPECT_EQ(0, params.customerDetail.citizenship);
  EXPECT_EQ(0, params.correctionData.type);
  EXPECT_EQ("", params.correctionData.number);
  EXPECT_EQ("d", params.correctionData.date);
  // AgentType "x" gives -1, the not-given value.
  EXPECT_EQ(-1, params.agentType);
}

// Only the first Parameters, Positions and Payments children of the root count, so the second
// Parameters with a bad OperationType cannot fail the package. ElectronicPaymentInfo is read only
// as a direct child of the root.
TEST(CheckPackageReader, ReadsOnlyTheFirstSectionsOfTheRoot) {
  auto result =
      parseCheckPackage("<CheckPackage>" + std::string(kParameters) +
                        "<Parameters OperationType=\"x\"/>"
                        "<Positions>" +
                        kFiscalString +
                        "</Positions><Positions><TextString Text=\"ignored\"/></Positions>"
                        "<Payments Cash=\"10\"><ElectronicPaymentInfo><ElectronicPayment "
                        "Amount=\"1\"/></ElectronicPaymentInfo>"
                        "</Payments><Payments Cash=\"20\"/>"
                        "</CheckPackage>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ(1u, result.value.positions.size());
  EXPECT_DOUBLE_EQ(10.0, result.value.cash);
  EXPECT_TRUE(result.value.electronicPaymentInfo.empty());  // inside Payments: not read
}

// Each case breaks one rule, so its error shows which check ran first. Codes are 2001 for empty or
// unparsable text, 2005 for a wrong root, 2003 for a missing part and 2004 for an invalid one.
TEST(CheckPackageReader, ReportsEachFailureInItsOrder) {
  struct Case {
    const char* name;
    std::string xml;
    int code;
    const char* message;
  };
  auto fiscal = [](const std::string& attributes) { return "<FiscalString " + attributes + "/>"; };
  // With both sections missing, Parameters is reported, and an invalid Parameters is reported even
  // with empty Positions, so Parameters is checked first. The root name is case-sensitive and must
  // be the root itself. replace(1, 1, "f") turns <FiscalString into <fiscalString, an unknown
  // element. One bad FiscalString fails the package even after a good one, and nan, inf and
  // -Infinity are refused.
  const Case cases[] = {
      {"empty", "", 2001, "XML input is empty"},
      {"broken", "<CheckPackage><Parameters></CheckPackage>", 2001,
       "XML parse error: Start-end tags mismatch"},
      {"root case", "<checkPackage/>", 2005, "Unexpected XML root element"},
      {"wrapped", "<InputParameters><CheckPackage/></InputParameters>", 2005,
       "Unexpected XML root element"},
      {"both sections missing", "<CheckPackage/>", 2003, "Missing Parameters section"},
      {"no positions", "<CheckPackage>" + std::string(kParameters) + "</CheckPackage>", 2003,
       "Missing Positions section"},
      {"no cashier",
       package("<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"\"/>",
               kFiscalString),
       2004, "Invalid Parameters section"},
      {"operation 1.0",
       package("<Parameters OperationType=\"1.0\" TaxationSystem=\"0\" CashierName=\"К\"/>",
               kFiscalString),
       2004, "Invalid Parameters section"},
      {"no taxation", package("<Parameters OperationType=\"1\" CashierName=\"К\"/>", ""), 2004,
       "Invalid Parameters section"},
      {"only text and barcode",
       package(kParameters, "<TextString Text=\"a\"/><Barcode Type=\"QR\"/>"), 2003,
       "CheckPackage must contain FiscalString"},
      {"misspelled", package(kParameters, fiscal("Name=\"a\"").replace(1, 1, "f")), 2003,
       "CheckPackage must contain FiscalString"},
      {"second bad quantity",
       package(kParameters, std::string(kFiscalString) +
                                fiscal("Name=\"a\" Quantity=\"abc\" PriceWithDiscount=\"1\" "
                                       "AmountWithDiscount=\"1\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
      {"no name",
       package(
           kParameters,
           fiscal(
               "Quantity=\"1\" PriceWithDiscount=\"1\" AmountWithDiscount=\"1\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
      {"no VAT rate",
       package(
           kParameters,
           fiscal("Name=\"a\" Quantity=\"1\" PriceWithDiscount=\"1\" AmountWithDiscount=\"1\"")),
       2004, "Invalid FiscalString"},
      {"empty price",
       package(kParameters, fiscal("Name=\"a\" Quantity=\"1\" PriceWithDiscount=\"\" "
                                   "AmountWithDiscount=\"1\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
      {"nan quantity",
       package(kParameters, fiscal("Name=\"a\" Quantity=\"nan\" PriceWithDiscount=\"1\" "
                                   "AmountWithDiscount=\"1\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
      {"infinite amount",
       package(kParameters, fiscal("Name=\"a\" Quantity=\"1\" PriceWithDiscount=\"1\" "
                                   "AmountWithDiscount=\"inf\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
      {"infinity price",
       package(kParameters, fiscal("Name=\"a\" Quantity=\"1\" PriceWithDiscount=\"-Infinity\" "
                                   "AmountWithDiscount=\"1\" VATRate=\"20\"")),
       2004, "Invalid FiscalString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parseCheckPackage(c.xml);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.errorCode);
    EXPECT_EQ(c.message, result.errorMessage);
    // A failure returns no partial result: positions and parameters stay at their defaults.
    EXPECT_TRUE(result.value.positions.empty());
    EXPECT_EQ("", result.value.parameters.cashierName);
  }
}

// Required numbers are read from their leading part, so "2pcs" gives 2 and " 7" gives 7.
// OperationType 99 passes because no range is checked.
TEST(CheckPackageReader, AcceptsLeadingNumbersAndAnyVersion) {
  auto result = parseCheckPackage(
      "<CheckPackage><Parameters OperationType=\"99\" TaxationSystem=\"0\" CashierName=\"К\"/>"
      "<Positions><FiscalString Name=\"a\" Quantity=\"2pcs\" PriceWithDiscount=\" 7\" "
      "AmountWithDiscount=\"14.0\" VATRate=\"20\" Department=\"1.5\"/></Positions></CheckPackage>");
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ(99, result.value.parameters.operationType);
  EXPECT_DOUBLE_EQ(2.0, result.value.positions[0].quantity);
  EXPECT_DOUBLE_EQ(7.0, result.value.positions[0].priceWithDiscount);
  EXPECT_EQ(0, result.value.positions[0].department);  // optional ints are whole-text
  // With no Payments section, every payment is 0 and no payment info is read.
  EXPECT_TRUE(result.value.electronicPaymentInfo.empty());
  EXPECT_EQ(0.0, result.value.cash);
}

// Check package flags accept exactly "true" and "1"; capitalised forms, other words and the empty
// string read as false.
TEST(CheckPackageReader, ReadsFlagsWithTheCheckWordsOnly) {
  const std::pair<const char*, bool> cases[] = {{"true", true},  {"1", true},    {"True", false},
                                                {"TRUE", false}, {"yes", false}, {"false", false},
                                                {"0", false},    {"", false}};
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word);
    auto result = parseCheckPackage(package(
        std::string("<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"К\" "
                    "OperationOnline=\"") +
            word + "\" GroupingPositionsWhenPrinting=\"" + word + "\"/>",
        kFiscalString));
    ASSERT_TRUE(result.ok) << result.errorMessage;
    EXPECT_EQ(expected, result.value.parameters.operationOnline);
    EXPECT_EQ(expected, result.value.parameters.groupingPositionsWhenPrinting);
  }
}

// The declared ISO-8859-1 encoding is not applied: UTF-8 bytes in the text come back unchanged as
// UTF-8.
TEST(CheckPackageReader, ReadsUtf8UnderALatin1Declaration) {
  auto result = parseCheckPackage(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
      package("<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"Иванов\"/>",
              kFiscalString));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("Иванов", result.value.parameters.cashierName);
  EXPECT_EQ("Хлеб", result.value.positions[0].name);
}

// parseProcessCheckRequest wraps the package reader with the device id and the two flags passed
// in, and leaves isCorrection false.
TEST(ProcessCheckRequestArguments, BuildsASaleCheckRequest) {
  auto result = parseProcessCheckRequest("A1", package(kParameters, kFiscalString), true, true);
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("A1", result.value.deviceId);
  EXPECT_TRUE(result.value.electronically);
  EXPECT_TRUE(result.value.printError);
  EXPECT_FALSE(result.value.isCorrection);
  EXPECT_EQ("Хлеб", result.value.checkPackage.positions[0].name);

  // No correction rules here: no CorrectionData is fine.
  auto noDevice = parseProcessCheckRequest("", "<broken", false, false);
  // An empty device id is reported (2003) even with broken package XML, so the id is checked
  // before the package is parsed.
  EXPECT_EQ(2003, noDevice.errorCode);
  EXPECT_EQ("DeviceId is required", noDevice.errorMessage);
  auto badPackage = parseProcessCheckRequest("A1", "", false, false);
  EXPECT_EQ(2001, badPackage.errorCode);
  EXPECT_EQ("XML input is empty", badPackage.errorMessage);
  // When the package fails, deviceId is not filled in either.
  EXPECT_EQ("", badPackage.value.deviceId);
}

}  // namespace
