// Conversions from 1C's values to the forms the ZR24 protocol expects and back: VAT rates,
// measure units, Base64 and the protocol's "$HH" binary text, good codes, the FFD 1.05
// fraction rule, CP866 line widths, the operator text and the cashier INN rule, and the
// dates of check requisites and replies. Pure functions: no state, no logging, no
// exceptions; safe from any thread. Texts are UTF-8 unless CP866 is said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr24_driver {

// The register's VAT rate number of 1C's rate text (exact, case-sensitive: "20", "10/110",
// "без НДС", ...). -1 for any other text; *error, when given, then holds
// "Неизвестная ставка НДС: " followed by the text.
int mapVatRateToZr24(std::string_view rate, std::string* error);
// The unit text printed for an FFD measure code ("шт.", "кг", ...); empty for other codes.
std::string mapMeasureOfQuantityToUnitString(int code);

// Decodes standard Base64 into *out (emptied first). The first '=' ends the input; blanks,
// tabs, CR and LF are skipped; leftover bits are dropped, so missing padding is accepted.
// False for a null out or any other character ('-' and '_' included), *out then holding
// the bytes decoded so far.
bool base64Decode(std::string_view text, std::string* out);
// Every byte as '$' and two upper-case hexadecimal digits: 0x01 0xAB give "$01$AB".
std::string encodeZr24BinaryString(std::string_view bytes);
// A good code in the protocol's binary text: its Base64 bytes when it decodes, else its own
// bytes, "@" in front when `prefix` is true; empty for an empty code.
std::string buildGoodCodePayload(std::string_view code, bool prefix);
// The FFD 1.05 rule for a marked unit sold in part: when numerator/denominator is a proper
// fraction the attribute must contain prefix + "n/d&". False with *error (when given) naming
// the missing attribute or the text searched for; true for every whole quantity.
bool validateFractionalAdditionalAttributeFfd105(std::string_view prefix,
                                                 std::string_view attribute, int numerator,
                                                 int denominator, std::string* error);

// Splits a text into lines of at most `width` CP866 characters, keeping the text's own UTF-8
// bytes and never cutting inside a character; a broken UTF-8 byte counts as one character.
// Blanks and line breaks are ordinary characters. No lines for an empty text or a width
// below 1.
std::vector<std::string> chunkUtf8ByCp866Width(std::string_view text, int width);
// The operator text of shift, report and document commands, at most 64 CP866 characters:
// the name alone without an INN, else INN + "&" + the name cut to what is left.
std::string formatOperatorName(std::string_view name, std::string_view inn);

// The cashier INN rule: valid when empty or exactly 12 ASCII digits.
bool isValidCashierInn(std::string_view inn);
// What an operation answers for a cashier INN the rule refuses.
constexpr int kInvalidCashierInnCode = 2033;
constexpr std::string_view kInvalidCashierInnText = "Некорректный ИНН кассира";

// YYYY-MM-DD[...] or DD.MM.YYYY to ddmmyy (correction data); other forms unchanged.
std::string correctionDateToZr24(std::string_view text);
// YYYY-MM-DD[THH:MM...] to ddmmyy[HHMM] (operational attribute); other forms unchanged.
std::string operationalDateTimeToZr24(std::string_view text);
// DD.MM.YYYY or YYYY-MM-DD to ddmmyyyy (industry attribute); other forms unchanged.
std::string industryDateToZr24(std::string_view text);
// The register's date (ddmmyy, ddmmyyyy, ddmmyyHHMMSS with an empty time, or YYYY-MM-DD) and
// time (HHMMSS, HH:MM:SS or empty) as YYYY-MM-DDTHH:MM:SS; empty for any other form or an
// invalid day or month. No calendar check: 31.02 passes.
std::string zr24DateTimeToIso(std::string_view date, std::string_view time);

}  // namespace zr24_driver
