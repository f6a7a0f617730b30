// Loading, number and saving rules shared by the three contract units: document loading
// with encoding detection, the number conversions (always in the classic "C"
// conventions, whatever locale the host process runs under) and saving a tree to text.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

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

// The shared first steps of every request reader: empty text (2001 "XML input is
// empty"), load with parse_default | parse_declaration (2001 "XML parse error: " and the
// library's description), root name equal byte for byte (2005 "Unexpected XML root
// element").
XmlRootResult loadWithRoot(std::string_view text, std::string_view rootName,
                           pugi::xml_document& doc);

// True when the element carries an attribute of exactly that name (an empty value too).
inline bool isPresent(const pugi::xml_attribute& attribute) { return !!attribute; }

// True when the attribute is present and its value has length 0.
inline bool isEmptyValue(const pugi::xml_attribute& attribute) {
  return attribute && attribute.value()[0] == '\0';
}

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

// Saves the whole document as UTF-8 with the given indentation and flags.
std::string saveDocument(const pugi::xml_document& doc, const char* indent, unsigned int flags);

}  // namespace support
}  // namespace zr24_contracts::xml
