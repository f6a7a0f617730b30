// Value conversions; the date conversions are in zr24_encoding_dates.cpp.
#include "driver/zr24_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/error_text.h"
#include "protocol/zr24_cp866.h"

namespace zr24_driver {
namespace {

using zr24_base::setError;

// One row of the VAT table: 1C's rate text and the rate number the register expects for it.
struct VatRate {
  std::string_view text;
  int number;
};

// The table is searched in order for an exact match, and each text appears once. Several texts
// share one number: "20" and "18" both give 0, and "none", "NONE" and "без НДС" all give 3. The
// array size is written out, so a new row needs the size raised too.
constexpr std::array<VatRate, 16> kVatRates{{
    {"20", 0},     {"18", 0},     {"10", 1},      {"0", 2},      {"none", 3},
    {"NONE", 3},   {"без НДС", 3}, {"20/120", 4},  {"18/118", 4}, {"10/110", 5},
    {"5", 6},      {"7", 7},      {"5/105", 8},   {"7/107", 9},  {"22", 10},
    {"22/122", 11},
}};

struct MeasureUnit {
  int code;
  std::string_view unit;
};

// The codes are sparse (0, 10–12, 20–22 and so on), so lookup is a linear search rather than an
// index. Code 0 gives "шт.".
constexpr std::array<MeasureUnit, 23> kMeasureUnits{{
    {0, "шт."},     {10, "г"},       {11, "кг"},     {12, "т"},      {20, "см"},
    {21, "дм"},     {22, "м"},       {30, "кв. см"}, {31, "кв. дм"}, {32, "кв. м"},
    {40, "мл"},     {41, "л"},       {42, "куб. м"}, {50, "кВт-ч"},  {51, "Гкал"},
    {70, "сутки"},  {71, "час"},     {72, "мин"},    {73, "с"},      {80, "Кбайт"},
    {81, "Мбайт"},  {82, "Гбайт"},   {83, "Тбайт"},
}};

// The operator text's limit, counted in CP866 characters rather than UTF-8 bytes.
constexpr int kOperatorNameWidth = 64;

// The 6-bit value of a character of the standard alphabet, or -1.
int base64Value(char c) {
  // The alphabet runs in order: A–Z are 0–25, a–z are 26–51 and digits are 52–61. For example, 'b'
  // gives 27.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Skipping these lets Base64 that was wrapped into lines still decode.
bool isBase64Skipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the UTF-8 character at `pos`: its sequence length when the lead byte and every
// following byte are well formed and inside the text, else 1 (the byte alone).
std::size_t utf8CharLength(std::string_view text, std::size_t pos) {
  // Lead byte 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. ASCII, a stray continuation
  // byte (10xxxxxx) or 0xF8 and above stay 1. For example, lead 0xD0 & 0xE0 = 0xC0, so the length
  // is 2.
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  // A sequence that would run past the end counts as its lead byte alone, so the caller advances
  // one byte and never reads beyond the text.
  if (length == 1 || pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must be 10xxxxxx. Otherwise the lead is returned alone and the next byte
    // is examined afresh as a possible lead.
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Only the first chunk is kept, which cuts at a character boundary. A chunk always takes at least
// one character, so the result can exceed the width when its first character alone is wider.
std::string truncateUtf8ByCp866Width(std::string_view text, int width) {
  std::vector<std::string> lines = chunkUtf8ByCp866Width(text, width);
  return lines.empty() ? std::string() : std::move(lines.front());
}

}  // namespace

int mapVatRateToZr24(std::string_view rate, std::string* error) {
  for (const VatRate& entry : kVatRates) {
    if (entry.text == rate) return entry.number;
  }
  setError(error, std::string("Неизвестная ставка НДС: ").append(rate));
  return -1;
}

std::string mapMeasureOfQuantityToUnitString(int code) {
  for (const MeasureUnit& entry : kMeasureUnits) {
    if (entry.code == code) return std::string(entry.unit);
  }
  return std::string();
}

bool base64Decode(std::string_view text, std::string* out) {
  // Emptying `out` first means a failed decode leaves only what this call produced.
  if (out == nullptr) return false;
  out->clear();
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text) {
    // Everything after the first '=' is ignored, even characters that are not Base64.
    if (c == '=') break;
    if (isBase64Skipped(c)) continue;
    const int value = base64Value(c);
    if (value < 0) return false;
    // Each character adds 6 bits; whenever 8 or more are pending, the top 8 are emitted. Trace
    // "TWE=": T (19) and W (22) give 12 bits and emit 0x4D, leaving 4 bits. E (4) brings 10 bits
    // and emits 0x61, leaving 2. Then '=' stops, and the 2 bits are dropped. The mask only bounds
    // the accumulator, because at most 13 bits are ever pending.
    bits = ((bits << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFFu;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out->push_back(static_cast<char>((bits >> bitCount) & 0xFFu));
    }
  }
  return true;
}

std::string encodeZr24BinaryString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Three output characters per byte: 0x7F becomes "$7F".
  text.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back('$');
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

std::string buildGoodCodePayload(std::string_view code, bool prefix) {
  // An empty code gives nothing even with `prefix`, so a lone "@" is never produced.
  if (code.empty()) return std::string();
  std::string bytes;
  // A code made only of Base64 characters is always taken as Base64. Otherwise the raw code
  // replaces any partial bytes the failed decode left behind.
  if (!base64Decode(code, &bytes)) bytes.assign(code);
  std::string payload = prefix ? std::string("@") : std::string();
  return payload.append(encodeZr24BinaryString(bytes));
}

bool validateFractionalAdditionalAttributeFfd105(std::string_view prefix,
                                                 std::string_view attribute, int numerator,
                                                 int denominator, std::string* error) {
  // Only a proper fraction of at least 1/2-style form needs the attribute; 0/5, 2/2 and 3/2 pass
  // untouched. For 1 and 2, the required text is prefix + "1/2&".
  if (numerator < 1 || denominator < 1 || numerator >= denominator) return true;
  const std::string required = std::string(prefix) + std::to_string(numerator) + "/" +
                               std::to_string(denominator) + "&";
  if (attribute.empty()) {
    setError(error, "Не заполнен обязательный атрибут 'AdditionalAttribute' при частичном выбитии");
    return false;
  }
  // This is a substring search, so the required text may sit anywhere inside the attribute.
  if (attribute.find(required) != std::string_view::npos) return true;
  setError(error,
           "В атрибуте 'AdditionalAttribute' не найдены данные по частичному выбытию. "
           "Искомые данные: " +
               required);
  return false;
}

std::vector<std::string> chunkUtf8ByCp866Width(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (text.empty() || width < 1) return lines;
  const auto limit = static_cast<std::size_t>(width);
  std::string line;
  std::size_t lineWidth = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view character = text.substr(pos, utf8CharLength(text, pos));
    // A character's width is the byte count of its CP866 form, at least 1, so a character that
    // converts to nothing still takes a place.
    const std::size_t charWidth =
        std::max<std::size_t>(1, zr24_protocol::utf8ToCp866(character).size());
    // The line breaks before the character that would overflow it: width 3 and "abcd" give "abc"
    // and "d". The non-empty test keeps an overwide character from producing an empty line.
    if (lineWidth + charWidth > limit && !line.empty()) {
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
    }
    line.append(character);
    lineWidth += charWidth;
    pos += character.size();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string formatOperatorName(std::string_view name, std::string_view inn) {
  if (inn.empty()) return truncateUtf8ByCp866Width(name, kOperatorNameWidth);
  std::string head = std::string(inn) + "&";
  // With INN "123456789047", the head "123456789047&" is 13 characters, leaving 51 for the name. A
  // head of 64 or more is itself cut to 64 and the name is dropped.
  if (head.size() < static_cast<std::size_t>(kOperatorNameWidth)) {
    const int rest = kOperatorNameWidth - static_cast<int>(head.size());
    return head + truncateUtf8ByCp866Width(name, rest);
  }
  return truncateUtf8ByCp866Width(head, kOperatorNameWidth);
}

bool isValidCashierInn(std::string_view inn) {
  // An empty INN means none was given and passes. Otherwise, a 10-digit INN is refused just like
  // letters are.
  if (inn.empty()) return true;
  return inn.size() == 12 &&
         std::all_of(inn.begin(), inn.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace zr24_driver
