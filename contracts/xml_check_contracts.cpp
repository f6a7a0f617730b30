/*
 * Turns 1C's CheckPackage XML into check DTOs. parseCheckPackage loads the root with no version
 * check and hands it to readCheckPackage, which needs a Parameters section and then a Positions
 * section, and reads Payments only after both succeed. Required values use the strict parse
 * helpers or an emptiness test and reject the whole package. Optional values use lenient readers
 * that leave the field as it was. Recognised child elements overwrite their sub-record.
 * parseProcessCheckRequest wraps a parsed package with a device id and two flags.
 */
#include "contracts/xml_check_contracts.h"

#include <string>
#include <utility>

#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {
namespace {

using support::attrOrEmpty;
using support::parseDoubleAttr;
using support::parseIntAttr;

// The check package's booleans: an empty value is false, another word leaves the field.
void parseBoolAttr(const pugi::xml_node& node, const char* name, bool* out) {
  support::parseBoolAttr(node, name, support::kCheckPackageBoolWords, out);
}

// An optional number: unreadable keeps the field's value and is no error.
void readLenientInt(const pugi::xml_node& node, const char* name, int* out) {
  (void)parseIntAttr(node, name, out, false);
}

// The double form of the lenient reader: the helper's result is discarded, so a missing or
// unreadable value never fails the package.
void readLenientDouble(const pugi::xml_node& node, const char* name, double* out) {
  (void)parseDoubleAttr(node, name, out, false);
}

// Shared by the Parameters section and by each FiscalString, so both keep the same four-field
// layout.
dto::IndustryAttributeDto parseIndustryAttribute(const pugi::xml_node& node) {
  dto::IndustryAttributeDto record;
  record.identifierFoiv = attrOrEmpty(node, "IdentifierFOIV");
  record.documentDate = attrOrEmpty(node, "DocumentDate");
  record.documentNumber = attrOrEmpty(node, "DocumentNumber");
  record.attributeValue = attrOrEmpty(node, "AttributeValue");
  return record;
}

// Shared by Parameters and FiscalString children; all seven fields are plain text copied as they
// are.
dto::AgentDataDto parseAgentData(const pugi::xml_node& node) {
  dto::AgentDataDto record;
  record.agentOperation = attrOrEmpty(node, "AgentOperation");
  record.agentPhone = attrOrEmpty(node, "AgentPhone");
  record.paymentProcessorPhone = attrOrEmpty(node, "PaymentProcessorPhone");
  record.acquirerOperatorPhone = attrOrEmpty(node, "AcquirerOperatorPhone");
  record.acquirerOperatorName = attrOrEmpty(node, "AcquirerOperatorName");
  record.acquirerOperatorAddress = attrOrEmpty(node, "AcquirerOperatorAddress");
  record.acquirerOperatorInn = attrOrEmpty(node, "AcquirerOperatorINN");
  return record;
}

dto::VendorDataDto parseVendorData(const pugi::xml_node& node) {
  dto::VendorDataDto record;
  record.vendorPhone = attrOrEmpty(node, "VendorPhone");
  record.vendorName = attrOrEmpty(node, "VendorName");
  record.vendorInn = attrOrEmpty(node, "VendorINN");
  return record;
}

// record starts default-constructed, so a missing or unreadable Citizenship or DocumentTypeCode
// keeps the DTO's default and does not fail.
dto::CustomerDetailDto parseCustomerDetail(const pugi::xml_node& node) {
  dto::CustomerDetailDto record;
  record.info = attrOrEmpty(node, "Info");
  record.inn = attrOrEmpty(node, "INN");
  record.dateOfBirth = attrOrEmpty(node, "DateOfBirth");
  readLenientInt(node, "Citizenship", &record.citizenship);
  readLenientInt(node, "DocumentTypeCode", &record.documentTypeCode);
  record.documentData = attrOrEmpty(node, "DocumentData");
  record.address = attrOrEmpty(node, "Address");
  return record;
}

dto::CorrectionDataDto parseCorrectionData(const pugi::xml_node& node) {
  dto::CorrectionDataDto record;
  // Set to 0 before the lenient read, so a missing or unreadable Type yields 0 whatever default
  // the DTO declares.
  record.type = 0;
  readLenientInt(node, "Type", &record.type);
  record.description = attrOrEmpty(node, "Description");
  record.date = attrOrEmpty(node, "Date");
  record.number = attrOrEmpty(node, "Number");
  return record;
}

// Each recognised child replaces its whole sub-record: the last occurrence wins.
void readParameterElements(const pugi::xml_node& node, dto::CheckParametersDto* out) {
  // Only element children count: text and comment nodes are skipped, and unknown element names
  // fall through every branch and are ignored.
  for (const pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "CustomerDetail") {
      out->customerDetail = parseCustomerDetail(child);
    } else if (name == "UserAttribute") {
      out->userAttribute =
          dto::UserAttributeDto{attrOrEmpty(child, "Name"), attrOrEmpty(child, "Value")};
    } else if (name == "IndustryAttribute") {
      out->industryAttribute = parseIndustryAttribute(child);
    } else if (name == "OperationalAttribute") {
      out->operationalAttribute = dto::OperationalAttributeDto{attrOrEmpty(child, "DateTime"),
                                                               attrOrEmpty(child, "OperationID"),
                                                               attrOrEmpty(child, "OperationData")};
    } else if (name == "CorrectionData") {
      out->correctionData = parseCorrectionData(child);
    } else if (name == "AgentData") {
      out->agentData = parseAgentData(child);
    } else if (name == "VendorData") {
      out->vendorData = parseVendorData(child);
    }
  }
}

// False when the parameters are rejected; the caller then drops the record.
bool parseCheckParameters(const pugi::xml_node& node, dto::CheckParametersDto* out) {
  // OperationType and TaxationSystem are read in strict form, so a false return rejects the
  // section. Fields after a failing step stay unwritten, which is harmless because the caller
  // discards the record.
  if (!parseIntAttr(node, "OperationType", &out->operationType, true)) return false;
  if (!parseIntAttr(node, "TaxationSystem", &out->taxationSystem, true)) return false;
  out->cashierName = attrOrEmpty(node, "CashierName");
  // CashierName is the only required text here: an empty value rejects the section even though
  // both numbers parsed.
  if (out->cashierName.empty()) return false;
  out->cashierInn = attrOrEmpty(node, "CashierINN");
  out->customerEmail = attrOrEmpty(node, "CustomerEmail");
  out->customerPhone = attrOrEmpty(node, "CustomerPhone");
  out->senderEmail = attrOrEmpty(node, "SenderEmail");
  out->saleAddress = attrOrEmpty(node, "SaleAddress");
  out->saleLocation = attrOrEmpty(node, "SaleLocation");
  out->automatNumber = attrOrEmpty(node, "AutomatNumber");
  readLenientInt(node, "AgentType", &out->agentType);
  out->additionalAttribute = attrOrEmpty(node, "AdditionalAttribute");
  // Absent flags keep the DTO's defaults, and so do flags holding a word outside the check
  // package's word list.
  parseBoolAttr(node, "OperationOnline", &out->operationOnline);
  readLenientInt(node, "TimeZone", &out->timeZone);
  parseBoolAttr(node, "GroupingPositionsWhenPrinting", &out->groupingPositionsWhenPrinting);
  // Child elements are read after every attribute, so their sub-records are filled only once the
  // section has been accepted.
  readParameterElements(node, out);
  return true;
}

// Follows the same last-one-wins rule as the Parameters children, except for FractionalQuantity,
// which updates its two numbers in place.
void readFiscalStringElements(const pugi::xml_node& node, dto::CheckPositionDto* out) {
  for (const pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "IndustryAttribute") {
      out->industryAttribute = parseIndustryAttribute(child);
    } else if (name == "GoodCodeData") {
      out->goodCodeData =
          dto::GoodCodeDataDto{attrOrEmpty(child, "MarkingCode"), attrOrEmpty(child, "EAN"),
                               attrOrEmpty(child, "MI"), attrOrEmpty(child, "Raw")};
    } else if (name == "AgentData") {
      out->agentData = parseAgentData(child);
    } else if (name == "VendorData") {
      out->vendorData = parseVendorData(child);
    } else if (name == "FractionalQuantity") {
      // No reset: a later element changes only what it carries readably.
      readLenientInt(child, "Numerator", &out->fractionalNumerator);
      readLenientInt(child, "Denominator", &out->fractionalDenominator);
    }
  }
}

// False when the fiscal string lacks a required value.
bool parseFiscalString(const pugi::xml_node& node, dto::CheckPositionDto* out) {
  // Required values are tested in a fixed order: Name, then the three amounts, then VATRate. The
  // first failure ends the parse.
  out->name = attrOrEmpty(node, "Name");
  if (out->name.empty()) return false;
  // The || short-circuits, so when Quantity fails, PriceWithDiscount and AmountWithDiscount are
  // not read.
  if (!parseDoubleAttr(node, "Quantity", &out->quantity, true) ||
      !parseDoubleAttr(node, "PriceWithDiscount", &out->priceWithDiscount, true) ||
      !parseDoubleAttr(node, "AmountWithDiscount", &out->amountWithDiscount, true)) {
    return false;
  }
  out->vatRate = attrOrEmpty(node, "VATRate");
  if (out->vatRate.empty()) return false;
  // Everything from here on is optional. DiscountAmount, VATAmount and ExciseAmount keep the DTO's
  // defaults when missing or unreadable.
  readLenientDouble(node, "DiscountAmount", &out->discountAmount);
  readLenientInt(node, "Department", &out->department);
  readLenientDouble(node, "VATAmount", &out->vatAmount);
  readLenientInt(node, "PaymentMethod", &out->paymentMethod);
  readLenientInt(node, "CalculationSubject", &out->calculationSubject);
  readLenientInt(node, "CalculationAgent", &out->calculationAgent);
  readLenientInt(node, "MeasureOfQuantity", &out->measureOfQuantity);
  out->markingCode = attrOrEmpty(node, "MarkingCode");
  out->countryOfOrigin = attrOrEmpty(node, "CountryOfOrigin");
  out->customsDeclaration = attrOrEmpty(node, "CustomsDeclaration");
  out->additionalAttribute = attrOrEmpty(node, "AdditionalAttribute");
  readLenientDouble(node, "ExciseAmount", &out->exciseAmount);
  readFiscalStringElements(node, out);
  return true;
}

// Walks the positions in document order; false on the first rejected fiscal string.
bool readPositions(const pugi::xml_node& positions, std::vector<dto::CheckPositionDto>* out,
                   int* fiscalStrings) {
  // A position record is about a kilobyte: growing the list by doubling would move every
  // record several times, which costs more than reading a large check.
  std::size_t elements = 0;
  // The first pass counts every element child, including names that will later be skipped. For
  // example, three FiscalStrings and one unknown element reserve 4 slots and end with size 3.
  for (const pugi::xml_node child : positions.children()) {
    if (child.type() == pugi::node_element) ++elements;
  }
  out->reserve(elements);
  for (const pugi::xml_node child : positions.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    // A fresh position for each child. The FiscalString branch never sets kind, so it relies on
    // the DTO's default kind.
    dto::CheckPositionDto position;
    if (name == "FiscalString") {
      // Returning here leaves the positions read so far in out; readCheckPackage then reports 2004
      // and drops the record.
      if (!parseFiscalString(child, &position)) return false;
      // Only FiscalStrings are counted. TextString and Barcode positions are stored but do not
      // meet the one-FiscalString requirement.
      ++*fiscalStrings;
    } else if (name == "TextString") {
      position.kind = dto::CheckPositionKind::TextString;
      position.text = attrOrEmpty(child, "Text");
    } else if (name == "Barcode") {
      position.kind = dto::CheckPositionKind::Barcode;
      position.barcodeType = attrOrEmpty(child, "Type");
      position.barcodeValueBase64 = attrOrEmpty(child, "ValueBase64");
    } else {
      // Unknown element names are neither stored nor counted.
      continue;
    }
    out->push_back(std::move(position));
  }
  return true;
}

// Both sections are optional. root.child takes only the first Payments element, while every
// ElectronicPayment child of the first ElectronicPaymentInfo is appended in document order.
void readPayments(const pugi::xml_node& root, dto::CheckPackageDto* out) {
  if (const pugi::xml_node payments = root.child("Payments")) {
    readLenientDouble(payments, "Cash", &out->cash);
    readLenientDouble(payments, "ElectronicPayment", &out->electronicPayment);
    readLenientDouble(payments, "PrePayment", &out->prePayment);
    readLenientDouble(payments, "PostPayment", &out->postPayment);
    readLenientDouble(payments, "Barter", &out->barter);
  }
  if (const pugi::xml_node info = root.child("ElectronicPaymentInfo")) {
    for (const pugi::xml_node payment : info.children("ElectronicPayment")) {
      dto::ElectronicPaymentInfoDto entry;
      readLenientDouble(payment, "Amount", &entry.amount);
      readLenientInt(payment, "PaymentMethod", &entry.paymentMethod);
      entry.identifiers = attrOrEmpty(payment, "Identifiers");
      entry.additionalInformation = attrOrEmpty(payment, "AdditionalInformation");
      out->electronicPaymentInfo.push_back(std::move(entry));
    }
  }
}

}  // namespace

// Checks run in the order the header lists. Example: Positions holding only TextString elements
// passes readPositions with fiscalStrings still 0, so the result is 2003 "CheckPackage must
// contain FiscalString".
ParseResult<dto::CheckPackageDto> readCheckPackage(const pugi::xml_node& package) {
  using Result = ParseResult<dto::CheckPackageDto>;
  dto::CheckPackageDto record;
  const pugi::xml_node parameters = package.child("Parameters");
  if (!parameters) return Result::failure(kErrorMissingRequired, "Missing Parameters section");
  if (!parseCheckParameters(parameters, &record.parameters)) {
    return Result::failure(kErrorInvalidValue, "Invalid Parameters section");
  }
  const pugi::xml_node positions = package.child("Positions");
  if (!positions) return Result::failure(kErrorMissingRequired, "Missing Positions section");
  int fiscalStrings = 0;
  if (!readPositions(positions, &record.positions, &fiscalStrings)) {
    return Result::failure(kErrorInvalidValue, "Invalid FiscalString");
  }
  if (fiscalStrings == 0) {
    return Result::failure(kErrorMissingRequired, "CheckPackage must contain FiscalString");
  }
  readPayments(package, &record);
  return Result::success(std::move(record));
}

// doc lives only in this frame, and loaded.root points into it, so the package must be fully read
// before returning.
ParseResult<dto::CheckPackageDto> parseCheckPackage(std::string_view xml) {
  pugi::xml_document doc;
  const XmlRootResult loaded =
      support::loadRoot(xml, "CheckPackage", support::VersionRule::kNotChecked, doc);
  if (!loaded.ok) {
    return ParseResult<dto::CheckPackageDto>::failure(loaded.errorCode, loaded.errorMessage);
  }
  return readCheckPackage(loaded.root);
}

ParseResult<dto::ProcessCheckRequestDto> parseProcessCheckRequest(std::string_view deviceId,
                                                                  std::string_view checkPackageXml,
                                                                  bool electronically,
                                                                  bool printError) {
  using Result = ParseResult<dto::ProcessCheckRequestDto>;
  // The device id is checked before any XML parsing, so an empty id with malformed XML reports
  // 2003, not 2001.
  if (deviceId.empty()) return Result::failure(kErrorMissingRequired, "DeviceId is required");
  ParseResult<dto::CheckPackageDto> package = parseCheckPackage(checkPackageXml);
  if (!package.ok) return Result::failure(package.errorCode, package.errorMessage);
  dto::ProcessCheckRequestDto record;
  record.deviceId = std::string(deviceId);
  record.checkPackage = std::move(package.value);
  record.electronically = electronically;
  record.printError = printError;
  // This argument form never builds a correction request.
  record.isCorrection = false;
  return Result::success(std::move(record));
}

}  // namespace zr24_contracts::xml
