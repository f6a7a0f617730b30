/*
 * Reads the marking-code request documents and the two check request documents into DTOs, and
 * writes the two marking-code result documents. Every reader starts with loadKmRequest, which
 * checks the root name without any version check and takes deviceId. It then reads its own
 * attributes from the root or from a child element. The pugixml document stays in the reader's own
 * frame, so the root and the CheckPackage node read from it stay valid while they are used.
 * Optional attributes that are absent or unreadable leave the DTO's defaults, and only the named
 * required values fail a request. The writers build a one-element tree and save it indented.
 */
#include "contracts/xml_km_contracts.h"

#include <string>
#include <utility>

#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {
namespace {

using support::parseIntAttr;
using support::readOptionalStringAttribute;

// The marking-code documents' booleans take 1C's "True" and "False" as well.
void parseBoolAttr(const pugi::xml_node& node, const char* name, bool* out) {
  // Only a recognised word changes *out. An absent attribute or any other word leaves the DTO's
  // default, so a bad boolean never fails a request.
  support::parseBoolAttr(node, name, support::kMarkingCodeBoolWords, out);
}

// The common start of the marking-code and check readers: the root, then a present
// deviceId (an empty one passes unless `nonEmpty`).
template <typename Record>
bool loadKmRequest(std::string_view xml, std::string_view rootName, bool nonEmpty,
                   pugi::xml_document& doc, pugi::xml_node* root, std::string* deviceId,
                   ParseResult<Record>* failure) {
  // The tree belongs to the caller's `doc`, so the returned root and every node below it stay
  // valid only while that document lives; each reader below keeps `doc` in its own frame for this
  // reason.
  const XmlRootResult loaded =
      support::loadRoot(xml, rootName, support::VersionRule::kNotChecked, doc);
  if (!loaded.ok) {
    *failure = ParseResult<Record>::failure(loaded.errorCode, loaded.errorMessage);
    return false;
  }
  const pugi::xml_attribute id = loaded.root.attribute("deviceId");
  // An absent deviceId always fails. An empty one (deviceId="") fails only when `nonEmpty` is
  // true, and only parseKmDeviceRequest passes true.
  if (!id || (nonEmpty && support::isEmptyValue(id))) {
    *failure = ParseResult<Record>::failure(kErrorMissingRequired, "Missing deviceId");
    return false;
  }
  *deviceId = id.value();
  *root = loaded.root;
  return true;
}

const char* capitalisedBool(bool value) { return value ? "True" : "False"; }

// Indented, with no declaration node: the library writes its own "<?xml version="1.0"?>".
std::string saveKmResult(const pugi::xml_document& doc) {
  return support::saveDocument(doc, "", pugi::format_indent);
}

}  // namespace

ParseResult<dto::KmDeviceRequestDto> parseKmDeviceRequest(std::string_view xml,
                                                          std::string_view rootName) {
  // `failure` is filled only on loadKmRequest's false path, and it is returned only then.
  ParseResult<dto::KmDeviceRequestDto> failure;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::KmDeviceRequestDto record;
  if (!loadKmRequest(xml, rootName, true, doc, &root, &record.deviceId, &failure)) return failure;
  return ParseResult<dto::KmDeviceRequestDto>::success(std::move(record));
}

ParseResult<dto::ProcessingKmRequestDto> parseProcessingKmRequest(std::string_view xml) {
  ParseResult<dto::ProcessingKmRequestDto> failure;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::ProcessingKmRequestDto record;
  if (!loadKmRequest(xml, "GetProcessingKMResultRequest", false, doc, &root, &record.deviceId,
                     &failure)) {
    return failure;
  }
  // An absent MarkingCode leaves the string empty; this request does not require it.
  readOptionalStringAttribute(root, "MarkingCode", &record.markingCode);
  return ParseResult<dto::ProcessingKmRequestDto>::success(std::move(record));
}

ParseResult<dto::ConfirmKmRequestDto> parseConfirmKmRequest(std::string_view xml) {
  ParseResult<dto::ConfirmKmRequestDto> failure;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::ConfirmKmRequestDto record;
  if (!loadKmRequest(xml, "ConfirmKmRequest", false, doc, &root, &record.deviceId, &failure)) {
    return failure;
  }
  readOptionalStringAttribute(root, "GUID", &record.guid);
  readOptionalStringAttribute(root, "MarkingCode", &record.markingCode);
  (void)parseIntAttr(root, "ConfirmationType", &record.confirmationType, false);
  return ParseResult<dto::ConfirmKmRequestDto>::success(std::move(record));
}

ParseResult<dto::RequestKmRequestDto> parseRequestKmRequest(std::string_view xml) {
  using Result = ParseResult<dto::RequestKmRequestDto>;
  Result failure;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::RequestKmRequestDto record;
  if (!loadKmRequest(xml, "RequestKmRequest", false, doc, &root, &record.deviceId, &failure)) {
    return failure;
  }
  const pugi::xml_node request = root.child("RequestKM");
  // child() takes the first RequestKM element only; any later siblings are never read.
  if (!request) return Result::failure(kErrorMissingRequired, "Missing RequestKM node");
  readOptionalStringAttribute(request, "GUID", &record.guid);
  readOptionalStringAttribute(request, "MarkingCode", &record.markingCode);
  // Absence and an empty value end up alike: both leave the string empty, and both fail here.
  if (record.guid.empty() || record.markingCode.empty()) {
    return Result::failure(kErrorMissingRequired, "GUID and MarkingCode are required");
  }
  // PlannedStatus is the one required number. An absent or empty value, or text that is not a
  // whole int32 (for example "2x"), gives kErrorInvalidValue.
  if (!parseIntAttr(request, "PlannedStatus", &record.plannedStatus, true)) {
    return Result::failure(kErrorInvalidValue, "Invalid PlannedStatus");
  }
  // Unreadable, out of range or not finite: the quantity stays 1.
  if (const pugi::xml_attribute quantity = request.attribute("Quantity")) {
    (void)support::parseLeadingDouble(quantity.value(), &record.quantity);
  }
  (void)parseIntAttr(request, "MeasureOfQuantity", &record.measureOfQuantity, false);
  parseBoolAttr(request, "WaitForResult", &record.waitForResult);
  parseBoolAttr(request, "NotSendToServer", &record.notSendToServer);
  // Each FractionalQuantity child is read in turn. With several children, the last one that
  // carries a readable Numerator decides the numerator, and the same holds for Denominator,
  // independently.
  for (const pugi::xml_node fraction : request.children("FractionalQuantity")) {
    (void)parseIntAttr(fraction, "Numerator", &record.fractionalNumerator, false);
    (void)parseIntAttr(fraction, "Denominator", &record.fractionalDenominator, false);
  }
  return Result::success(std::move(record));
}

std::string buildRequestKmResult(const dto::RequestKmResultDto& result) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("RequestKMResult");
  // Both flags are always written, as the words "True" and "False".
  root.append_attribute("Checking").set_value(capitalisedBool(result.checking));
  root.append_attribute("CheckingResult").set_value(capitalisedBool(result.checkingResult));
  return saveKmResult(doc);
}

std::string buildProcessingKmResult(const dto::ProcessingKmResultDto& result) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("ProcessingKMResult");
  // An empty GUID is left out entirely rather than written as an empty attribute.
  if (!result.guid.empty()) root.append_attribute("GUID").set_value(result.guid.c_str());
  root.append_attribute("Result").set_value(capitalisedBool(result.result));
  // formatInt uses to_chars, so the numbers come out in plain decimal whatever the process locale.
  root.append_attribute("ResultCode").set_value(support::formatInt(result.resultCode).c_str());
  root.append_attribute("StatusInfo").set_value(support::formatInt(result.statusInfo).c_str());
  root.append_attribute("HandleCode").set_value(support::formatInt(result.handleCode).c_str());
  return saveKmResult(doc);
}

namespace {

// The correction check's own rules on the basis of the correction.
bool checkCorrectionData(const dto::CorrectionDataDto& correction,
                         ParseResult<dto::ProcessCheckRequestDto>* failure) {
  using Result = ParseResult<dto::ProcessCheckRequestDto>;
  // These are the same two rules and texts that executeProcessCheck checks before the open; here
  // both are reported as kErrorMissingRequired.
  if (correction.date.empty()) {
    *failure = Result::failure(kErrorMissingRequired, "В CorrectionData обязательно поле Date");
    return false;
  }
  if (correction.type == 1 && correction.number.empty()) {
    *failure =
        Result::failure(kErrorMissingRequired,
                        "В CorrectionData поле Number обязательно для Type=1 (по предписанию)");
    return false;
  }
  return true;
}

ParseResult<dto::ProcessCheckRequestDto> parseCheckRequestDocument(std::string_view xml,
                                                                   std::string_view rootName,
                                                                   bool correction) {
  using Result = ParseResult<dto::ProcessCheckRequestDto>;
  Result failure;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::ProcessCheckRequestDto record;
  // An empty deviceId is accepted for both check documents.
  if (!loadKmRequest(xml, rootName, false, doc, &root, &record.deviceId, &failure)) return failure;
  const pugi::xml_node packageNode = root.child("CheckPackage");
  if (!packageNode) return Result::failure(kErrorMissingRequired, "Missing CheckPackage");
  // The embedded check goes through the same reader as a CheckPackage given on its own,
  // straight from the loaded tree: written back to text and loaded again, a large check
  // would cost several times its own reading in transient buffers.
  ParseResult<dto::CheckPackageDto> package = readCheckPackage(packageNode);
  // A CheckPackage error keeps the package reader's own code and message.
  if (!package.ok) return Result::failure(package.errorCode, package.errorMessage);
  // The correction rules run only after the package has been read, so a broken package is reported
  // before a missing Date. For example, Type=1 with a Date but no Number fails here.
  if (correction && !checkCorrectionData(package.value.parameters.correctionData, &failure)) {
    return failure;
  }
  record.checkPackage = std::move(package.value);
  record.isCorrection = correction;
  // Both flags keep the DTO defaults when they are absent or unrecognised.
  parseBoolAttr(root, "electronically", &record.electronically);
  parseBoolAttr(root, "printError", &record.printError);
  return Result::success(std::move(record));
}

}  // namespace

ParseResult<dto::ProcessCheckRequestDto> parseProcessCheckRequestXml(std::string_view xml) {
  // The plain check skips the correction rules, and isCorrection stays false.
  return parseCheckRequestDocument(xml, "ProcessCheckRequest", false);
}

ParseResult<dto::ProcessCheckRequestDto> parseProcessCorrectionCheckRequestXml(
    std::string_view xml) {
  return parseCheckRequestDocument(xml, "ProcessCorrectionCheckRequest", true);
}

}  // namespace zr24_contracts::xml
