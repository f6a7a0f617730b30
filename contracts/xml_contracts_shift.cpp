// Readers of 1C's InputParameters and of the shift, status, report, check-copy,
// cash-in/cash-out and text-document request documents.
#include "contracts/xml_contracts.h"
#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {

namespace {

using support::readOptionalStringAttribute;

// The internal requests' flags take the contract words only.
void readOptionalBoolAttribute(const pugi::xml_node& node, const char* name,
                               std::optional<bool>* out) {
  // The flag is read with the contract words only. "True", "yes" or an empty value leaves the flag
  // unset rather than raising an error.
  support::readOptionalBoolAttribute(node, name, support::kContractBoolWords, out);
}

// A text read in lower camel case first; the capitalised name of 1C's own documents only
// while the field is still empty.
void readCashierText(const pugi::xml_node& node, const char* capitalised, std::string* out) {
  // The test is on emptiness, not on presence. With cashierName="" and CashierName="X" the result
  // is "X"; with cashierName="Y" it stays "Y" whatever CashierName says.
  if (out->empty()) readOptionalStringAttribute(node, capitalised, out);
}

void readCashierFlag(const pugi::xml_node& node, const char* capitalised,
                     std::optional<bool>* out) {
  // A lower-camel flag with a word outside the list stays unset, so in that case the capitalised
  // attribute is consulted.
  if (!out->has_value()) readOptionalBoolAttribute(node, capitalised, out);
}

// The lower-camel reads must come first, because the capitalised reads only fill fields that are
// still empty afterwards.
void readCashierIdentity(const pugi::xml_node& root, std::string* name, std::string* inn) {
  readOptionalStringAttribute(root, "cashierName", name);
  readOptionalStringAttribute(root, "cashierInn", inn);
  readCashierText(root, "CashierName", name);
  readCashierText(root, "CashierINN", inn);
}

// This follows the same two-pass order as readCashierIdentity, for the sale address and the sale
// location.
void readSalePlace(const pugi::xml_node& root, std::string* address, std::string* location) {
  readOptionalStringAttribute(root, "saleAddress", address);
  readOptionalStringAttribute(root, "saleLocation", location);
  readCashierText(root, "SaleAddress", address);
  readCashierText(root, "SaleLocation", location);
}

// The same order applies to the print flag: printRequired first, then PrintRequired only while the
// flag is unset.
void readPrintRequired(const pugi::xml_node& root, std::optional<bool>* out) {
  readOptionalBoolAttribute(root, "printRequired", out);
  readCashierFlag(root, "PrintRequired", out);
}

// Opening and closing a shift carry the same fields, each in a record of its own.
template <typename ShiftRecord>
void fillShiftFields(const pugi::xml_node& root, ShiftRecord* out) {
  readOptionalStringAttribute(root, "cashierName", &out->cashierName);
  readOptionalStringAttribute(root, "cashierInn", &out->cashierInn);
  readOptionalStringAttribute(root, "saleAddress", &out->saleAddress);
  readOptionalStringAttribute(root, "saleLocation", &out->saleLocation);
  readOptionalBoolAttribute(root, "timeSynchronization", &out->timeSynchronization);
  readOptionalBoolAttribute(root, "printRequired", &out->printRequired);
  readCashierText(root, "CashierName", &out->cashierName);
  readCashierText(root, "CashierINN", &out->cashierInn);
  readCashierText(root, "SaleAddress", &out->saleAddress);
  readCashierText(root, "SaleLocation", &out->saleLocation);
  readCashierFlag(root, "TimeSynchronization", &out->timeSynchronization);
  readCashierFlag(root, "PrintRequired", &out->printRequired);
}

}  // namespace

// The open-shift and close-shift records are distinct types, so each gets its own overload of the
// shared template.
void fillOpenShiftFieldsFromAttributes(const pugi::xml_node& root, dto::OpenShiftRequestDto* out) {
  fillShiftFields(root, out);
}

void fillOpenShiftFieldsFromAttributes(const pugi::xml_node& root,
                                       dto::CloseShiftRequestDto* out) {
  fillShiftFields(root, out);
}

// 1C's InputParameters is read from capitalised attributes of the nested Parameters element only,
// with no version rule and no deviceId. Any load failure, including empty text, gives
// kErrorInvalidXml; a missing element gives kErrorMissingRequired.
ParseResult<dto::OpenShiftInputParametersDto> parseOpenShiftInputParameters(std::string_view xml) {
  using Result = ParseResult<dto::OpenShiftInputParametersDto>;
  pugi::xml_document doc;
  if (!support::loadUtf8String(doc, xml, pugi::parse_default)) {
    return Result::failure(kErrorInvalidXml, "Invalid XML in InputParameters");
  }
  const pugi::xml_node input = doc.child("InputParameters");
  if (!input) {
    return Result::failure(kErrorMissingRequired, "Missing required root element: InputParameters");
  }
  const pugi::xml_node parameters = input.child("Parameters");
  if (!parameters) {
    return Result::failure(kErrorMissingRequired, "Missing required element: Parameters");
  }
  dto::OpenShiftInputParametersDto record;
  readOptionalStringAttribute(parameters, "CashierName", &record.cashierName);
  readOptionalStringAttribute(parameters, "CashierINN", &record.cashierInn);
  readOptionalStringAttribute(parameters, "SaleAddress", &record.saleAddress);
  readOptionalStringAttribute(parameters, "SaleLocation", &record.saleLocation);
  readOptionalBoolAttribute(parameters, "TimeSynchronization", &record.timeSynchronization);
  readOptionalBoolAttribute(parameters, "PrintRequired", &record.printRequired);
  return Result::success(std::move(record));
}

// This is the same reader as parseOpenShiftInputParameters under a second name.
ParseResult<dto::OpenShiftInputParametersDto> parseInputParameters(std::string_view xml) {
  return parseOpenShiftInputParameters(xml);
}

// loadDeviceRequest performs the version and deviceId checks and writes deviceId into record. Its
// success result carries no record, so the reader fills the rest and builds its own success.
ParseResult<dto::OpenShiftRequestDto> parseOpenShiftRequest(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::OpenShiftRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "OpenShiftRequest", doc, &root, &record);
  // On failure, loaded already has this reader's result type and holds the code and message, so it
  // is returned as it is.
  if (!loaded.ok) return loaded;
  fillOpenShiftFieldsFromAttributes(root, &record);
  return ParseResult<dto::OpenShiftRequestDto>::success(std::move(record));
}

ParseResult<dto::CloseShiftRequestDto> parseCloseShiftRequest(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::CloseShiftRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "CloseShiftRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  fillOpenShiftFieldsFromAttributes(root, &record);
  return ParseResult<dto::CloseShiftRequestDto>::success(std::move(record));
}

ParseResult<dto::GetCurrentStatusRequestDto> parseGetCurrentStatusRequest(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::GetCurrentStatusRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "GetCurrentStatusRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  // The status request takes only the print flag besides deviceId.
  readPrintRequired(root, &record.printRequired);
  return ParseResult<dto::GetCurrentStatusRequestDto>::success(std::move(record));
}

ParseResult<dto::PrintXReportRequestDto> parsePrintXReportRequest(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::PrintXReportRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "PrintXReportRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  // The X report takes the cashier identity and the print flag but not the sale place.
  readCashierIdentity(root, &record.cashierName, &record.cashierInn);
  readPrintRequired(root, &record.printRequired);
  return ParseResult<dto::PrintXReportRequestDto>::success(std::move(record));
}

ParseResult<dto::ReportCurrentStatusRequestDto> parseReportCurrentStatusRequest(
    std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::ReportCurrentStatusRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "ReportCurrentStatusRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  readCashierIdentity(root, &record.cashierName, &record.cashierInn);
  readSalePlace(root, &record.saleAddress, &record.saleLocation);
  readPrintRequired(root, &record.printRequired);
  return ParseResult<dto::ReportCurrentStatusRequestDto>::success(std::move(record));
}

ParseResult<dto::PrintCheckCopyRequestDto> parsePrintCheckCopyRequest(std::string_view xml) {
  using Result = ParseResult<dto::PrintCheckCopyRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::PrintCheckCopyRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "PrintCheckCopyRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  // Only presence is tested here. An empty value fails in parseLeadingInt for want of a digit and
  // gives kErrorInvalidValue, not the 2003 of the rules.
  const pugi::xml_attribute checkNumber = root.attribute("checkNumber");
  if (!checkNumber) {
    return Result::failure(kErrorMissingRequired, "Missing required attribute: checkNumber");
  }
  // Read as std::stoi reads: "12abc" is 12. The core decides about 0 and negative numbers.
  if (!support::parseLeadingInt(checkNumber.value(), &record.checkNumber)) {
    // This covers text with no leading digit and values outside int32, for instance "x12" or
    // "99999999999".
    return Result::failure(kErrorInvalidValue, "Invalid checkNumber attribute");
  }
  return Result::success(std::move(record));
}

ParseResult<dto::CashInOutcomeRequestDto> parseCashInOutcomeRequest(std::string_view xml) {
  using Result = ParseResult<dto::CashInOutcomeRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::CashInOutcomeRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "CashInOutcomeRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  // When no amount is given, the operation defaults to a cash-in.
  record.isCashIn = true;
  // An empty amount counts as absent, so record.amount keeps its default and the direction stays
  // cash-in.
  if (support::hasValue(root, "amount")) {
    // Not a number ("abc", "nan", "inf") or out of range: an amount 1C did not mean.
    if (!support::parseLeadingDouble(root.attribute("amount").value(), &record.amount)) {
      return Result::failure(kErrorInvalidValue, "Invalid value for attribute: amount");
    }
    // The sign decides the direction: "-50" gives isCashIn false with amount -50, and "0" counts
    // as a cash-in.
    record.isCashIn = record.amount >= 0;
  }
  // An explicit isCashIn overrides the sign. amount="-50" with isCashIn="true" gives a cash-in of
  // -50. An empty isCashIn keeps the derived value, and any other word fails with 2004.
  const rules::RuleFailure failure =
      rules::readStrictOptionalBool(root, "isCashIn", &record.isCashIn);
  if (failure) return Result::failure(failure.code, failure.message);
  readCashierIdentity(root, &record.cashierName, &record.cashierInn);
  readPrintRequired(root, &record.printRequired);
  return Result::success(std::move(record));
}

namespace {

using TextLine = dto::PrintTextDocumentRequestDto::Line;
using TextLineType = dto::PrintTextDocumentRequestDto::LineType;

// Both type and data must be present, but data may be empty. The type match is case-sensitive, and
// an empty type fails as an invalid type. barcodeType is read only for Barcode lines and must be
// non-empty there.
rules::RuleFailure readTextLine(const pugi::xml_node& element, TextLine* line) {
  const pugi::xml_attribute type = element.attribute("type");
  const pugi::xml_attribute data = element.attribute("data");
  if (!type || !data) {
    return {kErrorMissingRequired, "Missing required line attributes: type/data"};
  }
  const std::string_view typeName = type.value();
  if (typeName == "TextString") {
    line->type = TextLineType::TextString;
  } else if (typeName == "Barcode") {
    line->type = TextLineType::Barcode;
    if (!support::hasValue(element, "barcodeType")) {
      return {kErrorMissingRequired, "Missing required line attribute for Barcode: barcodeType"};
    }
    line->barcodeType = element.attribute("barcodeType").value();
  } else {
    return {kErrorInvalidValue, "Invalid line type"};
  }
  // data is stored only after the type checks pass. On failure the caller discards the line in any
  // case.
  line->data = data.value();
  // An empty RuleFailure has code 0, which tells the caller the line passed.
  return {};
}

}  // namespace

ParseResult<dto::PrintTextDocumentRequestDto> parsePrintTextDocumentRequest(std::string_view xml) {
  using Result = ParseResult<dto::PrintTextDocumentRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::PrintTextDocumentRequestDto record;
  auto loaded = rules::loadDeviceRequest(xml, "PrintTextDocumentRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  // Only direct children named Line are read, in document order. The first bad line fails the
  // whole request, so no partial list is returned.
  for (const pugi::xml_node element : root.children("Line")) {
    TextLine line;
    const rules::RuleFailure failure = readTextLine(element, &line);
    if (failure) return Result::failure(failure.code, failure.message);
    record.lines.push_back(std::move(line));
  }
  // A request with no Line children fails here, even though every individual line check passed.
  if (record.lines.empty()) {
    return Result::failure(kErrorMissingRequired,
                           "PrintTextDocumentRequest must contain at least one Line");
  }
  return Result::success(std::move(record));
}

}  // namespace zr24_contracts::xml
