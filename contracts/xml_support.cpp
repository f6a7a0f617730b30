// The loader, the attribute readers, saving and the number rules of the contracts.
#include "contracts/xml_internal.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

#include "contracts/xml_contracts.h"

namespace zr24_contracts::xml::support {
namespace {

// White space as strtod and strtol skip it in the "C" locale.
bool isCSpace(char c) {
  // These are exactly six characters. Any other byte, including NUL or a non-ASCII byte, stops the
  // skipping.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t skipCSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

pugi::xml_parse_result loadDetected(pugi::xml_document& doc, std::string_view text,
                                    unsigned int options) {
  // A successful load detected as Latin-1 is loaded a second time from the same bytes as UTF-8.
  // That second load replaces the tree, and its result, success or failure, is what the caller
  // receives.
  pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
  if (result && result.encoding == pugi::encoding_latin1) {
    result = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  }
  return result;
}

pugi::xml_parse_result loadUtf8String(pugi::xml_document& doc, std::string_view text,
                                      unsigned int options) {
  // A copy, so that loading never depends on a terminator after the caller's view.
  const std::string copy(text);
  // load_string stops at the first NUL in the copy, so any bytes after an embedded NUL are
  // ignored.
  return doc.load_string(copy.c_str(), options);
}

XmlRootResult loadRoot(std::string_view text, std::string_view rootName, VersionRule version,
                       pugi::xml_document& doc) {
  XmlRootResult result;
  // Empty input gets its own message and is never handed to the parser.
  if (text.empty()) {
    result.errorCode = kErrorInvalidXml;
    result.errorMessage = "XML input is empty";
    return result;
  }
  const pugi::xml_parse_result parsed =
      loadDetected(doc, text, pugi::parse_default | pugi::parse_declaration);
  if (!parsed) {
    result.errorCode = kErrorInvalidXml;
    result.errorMessage = std::string("XML parse error: ") + parsed.description();
    return result;
  }
  const pugi::xml_node root = doc.document_element();
  // A document with no element, or with a root whose name differs even in case or prefix, gives
  // kErrorUnexpectedRoot.
  if (!root || std::string_view(root.name()) != rootName) {
    result.errorCode = kErrorUnexpectedRoot;
    result.errorMessage = "Unexpected XML root element";
    return result;
  }
  // Under kNotChecked the version is ignored. Otherwise an absent or empty version gives
  // kErrorMissingRequired, and any text other than kContractVersion10, compared byte for byte,
  // gives kErrorUnsupportedVersion.
  if (version == VersionRule::kContract10) {
    const pugi::xml_attribute attribute = root.attribute("version");
    if (!attribute || isEmptyValue(attribute)) {
      return XmlRootResult{false, {}, kErrorMissingRequired, "Missing required attribute: version"};
    }
    if (std::string_view(attribute.value()) != kContractVersion10) {
      return XmlRootResult{false, {}, kErrorUnsupportedVersion, "Unsupported contract version"};
    }
  }
  result.ok = true;
  result.root = root;
  return result;
}

bool parseBool(std::string_view text, const BoolWords& words, bool* out) {
  // The truth words are tried first, so a word found in both lists reads as true. The matching is
  // exact and case-sensitive.
  for (std::size_t i = 0; i < words.truthCount; ++i) {
    if (text == words.truths[i]) {
      *out = true;
      return true;
    }
  }
  for (std::size_t i = 0; i < words.falsehoodCount; ++i) {
    if (text == words.falsehoods[i]) {
      *out = false;
      return true;
    }
  }
  return false;
}

void parseBoolAttr(const pugi::xml_node& node, const char* name, const BoolWords& words,
                   bool* out) {
  const pugi::xml_attribute attribute = node.attribute(name);
  // An absent attribute or an unrecognised word leaves *out unchanged.
  if (attribute) (void)parseBool(attribute.value(), words, out);
}

void readOptionalBoolAttribute(const pugi::xml_node& node, const char* name,
                               const BoolWords& words, std::optional<bool>* out) {
  const pugi::xml_attribute attribute = node.attribute(name);
  bool value = false;
  // The optional is set only for a recognised word, so a nullopt stays nullopt when the attribute
  // is absent or unreadable.
  if (attribute && parseBool(attribute.value(), words, &value)) *out = value;
}

void readOptionalStringAttribute(const pugi::xml_node& node, const char* name, std::string* out) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (attribute) *out = attribute.value();
}

bool parseIntAttr(const pugi::xml_node& node, const char* name, int* out, bool required) {
  const pugi::xml_attribute attribute = node.attribute(name);
  // An absent or empty attribute returns false only when it is required. *out is left unchanged in
  // both cases.
  if (!attribute || isEmptyValue(attribute)) return !required;
  return parseWholeInt(attribute.value(), out);
}

bool parseDoubleAttr(const pugi::xml_node& node, const char* name, double* out, bool required) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute || isEmptyValue(attribute)) return !required;
  return parseLeadingDouble(attribute.value(), out);
}

bool parseWholeInt(std::string_view text, int* out) {
  int value = 0;
  const char* const end = text.data() + text.size();
  // from_chars accepts a leading "-" but no "+" and no white space. ptr != end rejects trailing
  // text, out-of-range text such as "2147483648" sets ec, and empty text is refused. For example,
  // "42" gives 42, while "42 " and "+42" return false.
  const std::from_chars_result r = std::from_chars(text.data(), end, value, 10);
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = value;
  return true;
}

bool parseLeadingInt(std::string_view text, int* out) {
  std::size_t i = skipCSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !isDigit(text[i])) return false;
  // The negative limit is one larger, so "-2147483648" is accepted while "2147483648" is refused.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  bool outOfRange = false;
  // Once the value passes the limit the magnitude stops growing, so int64 cannot overflow however
  // many digits follow; the remaining digits are still stepped over.
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (!outOfRange) {
      magnitude = magnitude * 10 + (text[i] - '0');
      outOfRange = magnitude > limit;
    }
  }
  if (outOfRange) return false;
  *out = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

bool parseLeadingDouble(std::string_view text, double* out) {
  std::size_t i = skipCSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // std::from_chars takes neither a sign of its own here (strtod allows only one) nor
  // white space; both were consumed above.
  if (i >= text.size() || text[i] == '+' || text[i] == '-' || isCSpace(text[i])) return false;
  const char* const end = text.data() + text.size();
  const char* const start = text.data() + i;
  double value = 0.0;
  std::from_chars_result r{};
  // from_chars with chars_format::hex does not take a "0x" prefix, so the digits are handed over
  // from just after it. "0x.8" still counts as having a hex digit.
  if (end - start >= 2 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
    const char* const digits = start + 2;
    const bool hasHexDigit = (digits < end && isHexDigit(*digits)) ||
                             (end - digits >= 2 && digits[0] == '.' && isHexDigit(digits[1]));
    if (!hasHexDigit) {
      *out = negative ? -0.0 : 0.0;  // "0x" alone: strtod reads the "0"
      return true;
    }
    r = std::from_chars(digits, end, value, std::chars_format::hex);
  } else {
    // "  -2.5e2kg" reads 250 from "2.5e2", stops at "kg", and the sign turns it into -250.
    r = std::from_chars(start, end, value, std::chars_format::general);
    // Below the normal range a decimal number is never exact, so strtod reports a range
    // error there and std::stod refuses it; from_chars hands back the subnormal value.
    if (r.ec == std::errc() && std::fpclassify(value) == FP_SUBNORMAL) return false;
  }
  // Overflow such as "1e999" sets ec. "inf" and "nan" do parse, but isfinite refuses them.
  if (r.ec != std::errc() || !std::isfinite(value)) return false;
  *out = negative ? -value : value;
  return true;
}

std::string formatDouble(double value) {
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, r.ptr);
}

std::string formatInt(std::int64_t value) {
  char buffer[32];
  // 32 bytes hold any int64 including its sign, which is at most 20 characters.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::string formatUnsigned(std::uint64_t value) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::string saveDocument(const pugi::xml_document& doc, const char* indent, unsigned int flags) {
  std::ostringstream stream;
  // The text is always written as UTF-8, whatever encoding the input was loaded in; `indent` and
  // `flags` go to pugixml unchanged.
  doc.save(stream, indent, flags, pugi::encoding_utf8);
  return stream.str();
}

}  // namespace zr24_contracts::xml::support
