// Taking a register's reply apart. The data block of a reply is a list of fields separated
// by the byte 0x1C; replies to 0x02 and 0x78 may repeat the requested sub-number as their
// first field. Every register read of the driver core and the fiscal operations reads its
// fields through these functions. Pure and locale-free; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr24_driver::reply {

constexpr char kFieldSeparator = '\x1C';

// Splits at every 0x1C: N separators give N+1 fields, empty ones included; an empty block
// gives one empty field.
std::vector<std::string> splitFs(std::string_view data);
// splitFs, without the first field when an echo is given and that field equals it byte for
// byte. The echo is the sub-number in decimal ("23", "70", "1", "14").
std::vector<std::string> fieldsFromResponse(std::string_view data,
                                            std::optional<std::string_view> echo = std::nullopt);
// The first field of fieldsFromResponse, or an empty text when none is left.
std::string firstReplyField(std::string_view data,
                            std::optional<std::string_view> echo = std::nullopt);
// The text after the first 0x1C, whatever precedes it; a block without one unchanged.
std::string dropRequestEchoIfPresent(std::string_view data);

// A whole decimal int32: an optional '-', then ASCII digits only (leading zeros allowed; no
// '+', no blanks). False with *out unchanged otherwise, an empty text or a lone '-' included.
bool toInt(std::string_view text, int* out);
// Reads a number as strtod does in the "C" locale, whatever the process locale: leading
// white space skipped, an optional sign, the longest number prefix (decimal, hexadecimal,
// "inf" or "nan") taken and the rest ignored. An empty or unreadable text, or a value out of
// range, leaves *out unchanged. Nothing is reported.
void toDouble(std::string_view text, double* out);

// The fiscal storage's FFD version (field 2 of 0x78 sub-number 14) in 1C's register-table
// form; empty when the reply holds fewer than 3 fields after the echo "14".
std::string extractFfdVersionFn(std::string_view reply);
// The register's FFD version (field 4 of 0x78 sub-number 14) in 1C's register-table form;
// empty when the reply holds fewer than 5 fields after the echo "14".
std::string extractFfdVersionKkt(std::string_view reply);

}  // namespace zr24_driver::reply
