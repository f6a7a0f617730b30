// The contracts' own XML machinery, shared by every reader and writer of the layer: the
// one document loader, the attribute readers, saving a tree to text and the number rules
// (always in the classic "C" conventions, whatever locale the host process runs under).
// Included by contracts/*.cpp and by the contracts' own tests only: the layers above see
// records and ParseResult, never pugixml. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/check_dto.h"
#include "contracts/fiscal_parameters_dto.h"
#include "contracts/parse_result.h"
#include "contracts/shift_request_dto.h"

namespace zr24_contracts::xml {

// The loaded document's root element, or the contract error that ended the load.
// `root` belongs to the document the caller passed in and lives as long as it.
struct XmlRootResult {
  bool ok = false;
  pugi::xml_node root;
  int errorCode = 0;
  std::string errorMessage;
};

namespace support {

// Loads exactly text.size() bytes with the given options and automatic encoding
// detection. A declaration claiming Latin-1 would turn the driver's UTF-8 texts into
// mojibake, so such a document is loaded again as UTF-8.
pugi::xml_parse_result loadDetected(pugi::xml_document& doc, std::string_view text,
                                    unsigned int options);

// Loads a copy of the text as UTF-8 without detection; the text ends at its first NUL.
pugi::xml_parse_result loadUtf8String(pugi::xml_document& doc, std::string_view text,
                                      unsigned int options);

// Whether the reader demands the internal documents' contract version on the root.
enum class VersionRule {
  kNotChecked,
  kContract10,
};

// The one loader of every document read under a root name, its steps in this order:
// empty text (2001 "XML input is empty"), load with parse_default | parse_declaration
// (2001 "XML parse error: " and the library's description), root name equal byte for
// byte (2005 "Unexpected XML root element"); then, for kContract10, a version that is
// absent or empty (2003 "Missing required attribute: version") or not "1.0" (2002
// "Unsupported contract version").
XmlRootResult loadRoot(std::string_view text, std::string_view rootName, VersionRule version,
                       pugi::xml_document& doc);

// True when the attribute is present and its value has length 0.
inline bool isEmptyValue(const pugi::xml_attribute& attribute) {
  return attribute && attribute.value()[0] == '\0';
}

// True when the element carries the attribute with a value of length above 0.
inline bool hasValue(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute && !isEmptyValue(attribute);
}

// Saves the whole document as UTF-8 with the given indentation and flags.
std::string saveDocument(const pugi::xml_document& doc, const char* indent, unsigned int flags);

// The words a family of documents takes for true and for false; any other text is no
// boolean there. The lists are part of each document's contract.
struct BoolWords {
  static constexpr std::size_t kMaxWords = 4;
  std::string_view truths[kMaxWords];
  std::size_t truthCount;
  std::string_view falsehoods[kMaxWords];
  std::size_t falsehoodCount;
};

// The internal requests and the register parameters: exactly "true"/"1", "false"/"0".
inline constexpr BoolWords kContractBoolWords{{"true", "1"}, 2, {"false", "0"}, 2};
// 1C's CheckPackage: an empty value is false as well.
inline constexpr BoolWords kCheckPackageBoolWords{{"true", "1"}, 2, {"false", "0", ""}, 3};
// The marking-code and check request wrappers: 1C's capitalised words too.
inline constexpr BoolWords kMarkingCodeBoolWords{
    {"true", "1", "True"}, 3, {"false", "0", "False", ""}, 4};

// True when the text is one of the words; *out unchanged otherwise.
bool parseBool(std::string_view text, const BoolWords& words, bool* out);

// Present and one of the words: sets *out. Absent or any other text: unchanged.
void parseBoolAttr(const pugi::xml_node& node, const char* name, const BoolWords& words,
                   bool* out);

// As parseBoolAttr, into a flag that stays unset unless the document says.
void readOptionalBoolAttribute(const pugi::xml_node& node, const char* name,
                               const BoolWords& words, std::optional<bool>* out);

// Sets *out to the value when the attribute is present (an empty value too).
void readOptionalStringAttribute(const pugi::xml_node& node, const char* name, std::string* out);

// The value, or "" when the attribute is absent.
inline std::string attrOrEmpty(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// Absent or empty: true when not required, with *out unchanged. Else parseWholeInt.
bool parseIntAttr(const pugi::xml_node& node, const char* name, int* out, bool required);

// Absent or empty: true when not required, with *out unchanged. Else parseLeadingDouble.
bool parseDoubleAttr(const pugi::xml_node& node, const char* name, double* out, bool required);

// Whole-text decimal int: optional "-", digits, int32 range; nothing else around it.
// On failure *out is left unchanged.
bool parseWholeInt(std::string_view text, int* out);

// Reads an int the way std::stoi does in base 10: leading white space, an optional sign,
// at least one digit, the rest ignored; false when there is no digit or the value is
// outside int32. On failure *out is left unchanged.
bool parseLeadingInt(std::string_view text, int* out);

// Reads a double the way std::stod does, but in the classic conventions: leading white
// space skipped, the longest leading number taken (decimal or hexadecimal, with an
// exponent), the rest ignored. No number at the start, a value outside the range of
// double, and "nan", "inf" or "infinity" are all refused. On failure *out is unchanged.
bool parseLeadingDouble(std::string_view text, double* out);

// 17 significant digits in the classic form, the same text as "%.17g" in the "C" locale.
std::string formatDouble(double value);
std::string formatInt(std::int64_t value);
std::string formatUnsigned(std::uint64_t value);

}  // namespace support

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

// Absent or empty: 2003; else the value unchanged.
RuleFailure readRequiredText(const pugi::xml_node& node, const char* name, std::string* out);

// Absent or empty: *out keeps its default; else one of the contract words or 2004.
RuleFailure readStrictOptionalBool(const pugi::xml_node& node, const char* name, bool* out);

// Absent or empty: *out keeps its default; else parseWholeInt within [minimum, maximum]
// or 2004.
RuleFailure readOptionalInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out);

// Absent or empty: 2003; else as readOptionalInt.
RuleFailure readRequiredInt(const pugi::xml_node& node, const char* name, int minimum, int maximum,
                            int* out);

// The first steps of every internal request: the loader with version "1.0", then a
// required deviceId. On success the result is ok and *root is the document's root.
template <typename Record>
ParseResult<Record> loadDeviceRequest(std::string_view xml, std::string_view rootName,
                                      pugi::xml_document& doc, pugi::xml_node* root,
                                      Record* record) {
  const XmlRootResult loaded =
      support::loadRoot(xml, rootName, support::VersionRule::kContract10, doc);
  if (!loaded.ok) return ParseResult<Record>::failure(loaded.errorCode, loaded.errorMessage);
  const RuleFailure failure = readRequiredText(loaded.root, "deviceId", &record->deviceId);
  if (failure) return ParseResult<Record>::failure(failure.code, failure.message);
  *root = loaded.root;
  ParseResult<Record> passed;
  passed.ok = true;
  return passed;
}

// The readers whose document carries a required deviceId and nothing else.
template <typename Record>
ParseResult<Record> parseDeviceIdRequest(std::string_view xml, std::string_view rootName) {
  pugi::xml_document doc;
  pugi::xml_node root;
  Record record;
  ParseResult<Record> loaded = loadDeviceRequest(xml, rootName, doc, &root, &record);
  if (!loaded.ok) return loaded;
  return ParseResult<Record>::success(std::move(record));
}

}  // namespace rules

// The six cashier, sale and flag fields of the open-shift and close-shift requests:
// lower-camel names first, the capitalised ones while a field is still empty or unset.
void fillOpenShiftFieldsFromAttributes(const pugi::xml_node& root, dto::OpenShiftRequestDto* out);
void fillOpenShiftFieldsFromAttributes(const pugi::xml_node& root, dto::CloseShiftRequestDto* out);

// Read the register parameters attributes (and, for the fiscal record, the five
// registration attributes) of an element into the record. Absent or unreadable values
// leave the field as it is; a null record does nothing. Never fail.
void fillTableParametersKktFromNode(const pugi::xml_node& node, dto::TableParametersKktDto* out);
void fillParametersFiscalFromNode(const pugi::xml_node& node, dto::ParametersFiscalDto* out);

// Reads a CheckPackage element already loaded, alone or inside a check request, with the
// failures of parseCheckPackage after the root test.
ParseResult<dto::CheckPackageDto> readCheckPackage(const pugi::xml_node& package);

}  // namespace zr24_contracts::xml
