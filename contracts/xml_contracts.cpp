// The attribute rules of the internal requests, and the readers of the device life-cycle
// documents.
#include "contracts/xml_contracts.h"

#include <limits>

#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {

namespace rules {

// Message format for an absent or empty attribute, paired with code 2003.
std::string missingAttribute(const char* name) {
  return std::string("Missing required attribute: ") + name;
}

// Message format for a present value that fails parsing or a range, paired with code 2004.
std::string invalidAttribute(const char* name) {
  return std::string("Invalid value for attribute: ") + name;
}

// A default RuleFailure means success, and callers test it as a bool. An absent attribute and an
// empty one both count as missing, and out is written only when a value exists.
RuleFailure readRequiredText(const pugi::xml_node& node, const char* name, std::string* out) {
  if (!support::hasValue(node, name)) return {kErrorMissingRequired, missingAttribute(name)};
  *out = node.attribute(name).value();
  return {};
}

// An absent or empty attribute leaves out untouched. A present value must be one of the contract's
// boolean words, or the result is 2004.
RuleFailure readStrictOptionalBool(const pugi::xml_node& node, const char* name, bool* out) {
  if (!support::hasValue(node, name)) return {};
  if (!support::parseBool(node.attribute(name).value(), support::kContractBoolWords, out)) {
    return {kErrorInvalidValue, invalidAttribute(name)};
  }
  return {};
}

// minimum and maximum are inclusive, and out changes only on success. Example: port "0" with
// minimum 1 gives "Invalid value for attribute: port".
RuleFailure readOptionalInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out) {
  if (!support::hasValue(node, name)) return {};
  int value = 0;
  if (!support::parseWholeInt(node.attribute(name).value(), &value) || value < minimum ||
      value > maximum) {
    return {kErrorInvalidValue, invalidAttribute(name)};
  }
  *out = value;
  return {};
}

RuleFailure readRequiredInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out) {
  // The presence test comes first, so a missing value gives 2003 and a present but bad value gives
  // 2004.
  if (!support::hasValue(node, name)) return {kErrorMissingRequired, missingAttribute(name)};
  return readOptionalInt(node, name, minimum, maximum, out);
}

}  // namespace rules

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

// The steps of ConnectEquipmentRequest after deviceId, in the order that decides which
// error a document with several faults gets.
rules::RuleFailure readConnection(const pugi::xml_node& root, dto::ConnectEquipmentRequestDto* r) {
  // Only presence is tested here, ahead of the transport checks. A document missing both timeoutMs
  // and address therefore reports timeoutMs, and the value itself is checked later.
  if (!support::hasValue(root, "timeoutMs")) {
    return {kErrorMissingRequired, rules::missingAttribute("timeoutMs")};
  }
  // transportKind is optional. When it is absent, the record's existing value picks the branch
  // below.
  if (support::hasValue(root, "transportKind")) {
    const std::string_view kind = root.attribute("transportKind").value();
    if (kind != "tcp" && kind != "com") {
      return {kErrorInvalidValue, rules::invalidAttribute("transportKind")};
    }
    r->transportKind = std::string(kind);
  }
  rules::RuleFailure failure;
  // Any kind other than "tcp", including an empty one, takes the serial branch.
  if (r->transportKind == "tcp") {
    if ((failure = rules::readRequiredText(root, "address", &r->address))) return failure;
    if ((failure = rules::readRequiredInt(root, "port", 1, kIntMax, &r->port))) return failure;
  } else {
    if ((failure = rules::readRequiredText(root, "serialPort", &r->serialPort))) return failure;
    if ((failure =
             rules::readOptionalInt(root, "serialBaudRate", 1, kIntMax, &r->serialBaudRate))) {
      return failure;
    }
  }
  // A timeout of 0 is accepted, while retryCount must be at least 1.
  if ((failure = rules::readRequiredInt(root, "timeoutMs", 0, kIntMax, &r->timeoutMs)))
    return failure;
  if ((failure = rules::readOptionalInt(root, "retryCount", 1, kIntMax, &r->retryCount)))
    return failure;
  if ((failure =
           rules::readStrictOptionalBool(root, "syncDateTimeEnabled", &r->syncDateTimeEnabled))) {
    return failure;
  }
  if ((failure = rules::readStrictOptionalBool(root, "usePacketMode", &r->usePacketMode))) {
    return failure;
  }
  // Example: printDocOnReceiptPaper="3" is outside 0..2 and fails with 2004.
  return rules::readOptionalInt(root, "printDocOnReceiptPaper", 0, 2, &r->printDocOnReceiptPaper);
}

}  // namespace

// doc is declared here so root stays valid while readConnection reads it; pugi nodes point into
// their document.
ParseResult<dto::ConnectEquipmentRequestDto> parseConnectEquipmentRequest(std::string_view xml) {
  using Result = ParseResult<dto::ConnectEquipmentRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::ConnectEquipmentRequestDto record;
  // Root, version and deviceId are checked by loadDeviceRequest. Its failure result is returned
  // unchanged.
  Result loaded = rules::loadDeviceRequest(xml, "ConnectEquipmentRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  const rules::RuleFailure failure = readConnection(root, &record);
  if (failure) return Result::failure(failure.code, failure.message);
  return Result::success(std::move(record));
}

ParseResult<dto::EquipmentTestRequestDto> parseEquipmentTestRequest(std::string_view xml) {
  using Result = ParseResult<dto::EquipmentTestRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::EquipmentTestRequestDto record;
  Result loaded = rules::loadDeviceRequest(xml, "EquipmentTestRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  const rules::RuleFailure failure =
      rules::readStrictOptionalBool(root, "fullTest", &record.fullTest);
  if (failure) return Result::failure(failure.code, failure.message);
  return Result::success(std::move(record));
}

ParseResult<dto::GetDataKktRequestDto> parseGetDataKktRequest(std::string_view xml) {
  using Result = ParseResult<dto::GetDataKktRequestDto>;
  pugi::xml_document doc;
  pugi::xml_node root;
  dto::GetDataKktRequestDto record;
  Result loaded = rules::loadDeviceRequest(xml, "GetDataKKTRequest", doc, &root, &record);
  if (!loaded.ok) return loaded;
  const rules::RuleFailure failure = rules::readRequiredText(root, "dataKey", &record.dataKey);
  if (failure) return Result::failure(failure.code, failure.message);
  return Result::success(std::move(record));
}

// Loads with loadRoot directly because this request carries equipmentType instead of a deviceId.
ParseResult<dto::EquipmentParametersRequestDto> parseEquipmentParametersRequest(
    std::string_view xml) {
  using Result = ParseResult<dto::EquipmentParametersRequestDto>;
  pugi::xml_document doc;
  const XmlRootResult loaded = support::loadRoot(xml, "EquipmentParametersRequest",
                                                 support::VersionRule::kContract10, doc);
  if (!loaded.ok) return Result::failure(loaded.errorCode, loaded.errorMessage);
  dto::EquipmentParametersRequestDto record;
  const rules::RuleFailure failure =
      rules::readRequiredText(loaded.root, "equipmentType", &record.equipmentType);
  if (failure) return Result::failure(failure.code, failure.message);
  return Result::success(std::move(record));
}

ParseResult<dto::DisconnectEquipmentRequestDto> parseDisconnectEquipmentRequest(
    std::string_view xml) {
  // The four requests that carry only a deviceId share the template reader and differ only in root
  // name and DTO type.
  return rules::parseDeviceIdRequest<dto::DisconnectEquipmentRequestDto>(
      xml, "DisconnectEquipmentRequest");
}

ParseResult<dto::EquipmentAutoSetupRequestDto> parseEquipmentAutoSetupRequest(
    std::string_view xml) {
  return rules::parseDeviceIdRequest<dto::EquipmentAutoSetupRequestDto>(
      xml, "EquipmentAutoSetupRequest");
}

ParseResult<dto::OpenCashDrawerRequestDto> parseOpenCashDrawerRequest(std::string_view xml) {
  return rules::parseDeviceIdRequest<dto::OpenCashDrawerRequestDto>(xml, "OpenCashDrawerRequest");
}

ParseResult<dto::GetLineLengthRequestDto> parseGetLineLengthRequest(std::string_view xml) {
  return rules::parseDeviceIdRequest<dto::GetLineLengthRequestDto>(xml, "GetLineLengthRequest");
}

}  // namespace zr24_contracts::xml
