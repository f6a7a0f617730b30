// The loading, root checks and attribute rules of the internal request readers of the
// xml_contracts unit. Used by that unit's sources only: the check-package and
// marking-code units have attribute readers of their own, with other words and rules.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/parse_result.h"
#include "contracts/shift_request_dto.h"
#include "contracts/xml_support.h"

namespace zr24_contracts::xml {

// Loads the text, tests the root name and then requires version "1.0": 2003 "Missing
// required attribute: version" when absent or empty, 2002 "Unsupported contract version"
// for any other value.
XmlRootResult validateCommonXml(std::string_view xml, std::string_view rootName,
                                pugi::xml_document& doc);

// Whole text: optional "-" and digits within int32. *out unchanged on failure.
bool parseInt(std::string_view text, int* out);

// Exactly "true"/"1" or "false"/"0". *out unchanged on failure.
bool parseBool(std::string_view text, bool* out);

// Sets *out only when the attribute is present and parseBool accepts it; never an error.
void readOptionalBoolAttribute(const pugi::xml_node& node, const char* name,
                               std::optional<bool>* out);

// Sets *out to the value when the attribute is present (an empty value too).
void readOptionalStringAttribute(const pugi::xml_node& node, const char* name, std::string* out);

// The six cashier, sale and flag fields shared by the open-shift and close-shift readers:
// lower-camel names first, the capitalised ones while a field is still empty or unset.
void fillOpenShiftFieldsFromAttributes(const pugi::xml_node& root, dto::OpenShiftRequestDto* out);

// The attribute rules of the internal requests, each ending in the rule's failure.
namespace rules {

// code 0: the rule passed.
struct RuleFailure {
  int code = 0;
  std::string message;
  explicit operator bool() const { return code != 0; }
};

// "Missing required attribute: " / "Invalid value for attribute: " + the reader's own name.
std::string missingAttribute(const char* name);
std::string invalidAttribute(const char* name);

// Present with a value of length above 0.
bool hasValue(const pugi::xml_node& node, const char* name);

// Absent or empty: 2003; else the value unchanged.
RuleFailure readRequiredText(const pugi::xml_node& node, const char* name, std::string* out);

// Absent or empty: *out keeps its default; else parseBool or 2004.
RuleFailure readStrictOptionalBool(const pugi::xml_node& node, const char* name, bool* out);

// Absent or empty: *out keeps its default; else parseInt within [minimum, maximum] or 2004.
RuleFailure readOptionalInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out);

// Absent or empty: 2003; else as readOptionalInt.
RuleFailure readRequiredInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out);

// The readers whose document carries a required deviceId and nothing else.
template <typename Record>
ParseResult<Record> parseDeviceIdRequest(std::string_view xml, std::string_view rootName) {
  pugi::xml_document doc;
  const XmlRootResult loaded = validateCommonXml(xml, rootName, doc);
  if (!loaded.ok) return ParseResult<Record>::failure(loaded.errorCode, loaded.errorMessage);
  Record record;
  const RuleFailure failure = readRequiredText(loaded.root, "deviceId", &record.deviceId);
  if (failure) return ParseResult<Record>::failure(failure.code, failure.message);
  return ParseResult<Record>::success(std::move(record));
}

}  // namespace rules
}  // namespace zr24_contracts::xml
