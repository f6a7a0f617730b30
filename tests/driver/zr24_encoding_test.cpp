/*
 * Checks the driver's text encoders and validators table by table, each case pinning the exact
 * output for one input. The rate and unit mappings are exact lookups that give -1 or an empty
 * string on a miss. The Base64 decoder feeds the good-code payload, which falls back to the text's
 * own bytes and writes each byte as '$' and hex. The CP866 width chunker is checked against a
 * local UTF-8 shape test and against the protocol's utf8ToCp866, so that no line outgrows its
 * width. The operator-name, cashier-INN and fractional-attribute rules are pinned together with
 * their error codes and texts.
 */
#include "driver/zr24_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/zr24_cp866.h"

namespace {

using Lines = std::vector<std::string>;

// Matching is exact and several texts share a number (20 and 18 both give 0); a success leaves the
// error string as it was, which the "untouched" value checks.
TEST(VatRate, MapsEveryRateTextOfTheTable) {
  const struct {
    const char* text;
    int number;
  } cases[] = {
      {"20", 0},     {"18", 0},      {"10", 1},     {"0", 2},       {"none", 3},
      {"NONE", 3},   {"без НДС", 3}, {"20/120", 4}, {"18/118", 4},  {"10/110", 5},
      {"5", 6},      {"7", 7},       {"5/105", 8},  {"7/107", 9},   {"22", 10},
      {"22/122", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error = "untouched";
    EXPECT_EQ(c.number, zr24_driver::mapVatRateToZr24(c.text, &error));
    EXPECT_EQ("untouched", error);
  }
}

TEST(VatRate, RefusesAnyOtherTextWithItsName) {
  // No trimming or case folding: "None" is refused though "none" and "NONE" map. Each refusal
  // returns -1 with the input named in the error, and still returns -1 when no error string is
  // given.
  for (const char* text : {"None", "20%", " 20", "20 ", "", "Без НДС", "20/ 120", "0.2"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_EQ(-1, zr24_driver::mapVatRateToZr24(text, &error));
    EXPECT_EQ(std::string("Неизвестная ставка НДС: ") + text, error);
    EXPECT_EQ(-1, zr24_driver::mapVatRateToZr24(text, nullptr));
  }
}

// Codes outside the table, gaps such as 1, 13 and 60 and negative values included, map to an empty
// string rather than failing.
TEST(MeasureUnit, MapsTheFfdMeasureCodes) {
  const struct {
    int code;
    const char* unit;
  } cases[] = {
      {0, "шт."},    {10, "г"},      {11, "кг"},    {12, "т"},      {20, "см"},    {21, "дм"},
      {22, "м"},     {30, "кв. см"}, {31, "кв. дм"}, {32, "кв. м"}, {40, "мл"},    {41, "л"},
      {42, "куб. м"}, {50, "кВт-ч"}, {51, "Гкал"},  {70, "сутки"},  {71, "час"},   {72, "мин"},
      {73, "с"},     {80, "Кбайт"},  {81, "Мбайт"}, {82, "Гбайт"},  {83, "Тбайт"},
      {1, ""},       {13, ""},       {60, ""},      {255, ""},      {-1, ""},      {84, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.unit, zr24_driver::mapMeasureOfQuantityToUnitString(c.code));
  }
}

struct Base64Case {
  const char* text;
  bool ok;
  std::string bytes;
};

// The decoder skips spaces, tabs, CR and LF, needs no padding and stops at the first '='. Leftover
// bits short of a byte are dropped, so "Q" gives nothing and "Zm" gives "f". On a bad character it
// returns false but keeps the bytes decoded so far, and the output is always overwritten.
TEST(Base64, DecodesTheStandardAlphabetLeniently) {
  const Base64Case cases[] = {
      // RFC 4648 test vectors, with and without padding.
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYg==", true, "foob"},
      {"Zm9vYmE=", true, "fooba"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zm9vYmE", true, "fooba"},
      {"QQ", true, "A"},
      {"QQ==", true, "A"},
      {"QQ=garbage!", true, "A"},  // the first '=' ends the input
      {"Q", true, ""},             // six bits make no byte
      {"Zm9v\r\nYmFy", true, "foobar"},
      {" Z m 9 v\tYmFy\n", true, "foobar"},
      {"AP8=", true, std::string("\x00\xFF", 2)},
      {"+/+/", true, "\xFB\xFF\xBF"},
      {"Zm9v-mFy", false, "foo"},  // URL-safe letters are refused, the bytes so far kept
      {"Zm9v_mFy", false, "foo"},
      {"Zm*v", false, "f"},
      {"Zm\x01v", false, "f"},
      {"Zm9v\vYmFy", false, "foo"},  // a vertical tab is no skipped blank
      {"Жм9v", false, ""},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "stale";
    EXPECT_EQ(c.ok, zr24_driver::base64Decode(c.text, &bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
  EXPECT_FALSE(zr24_driver::base64Decode("Zm9v", nullptr));
}

TEST(Base64, LineBreaksEvery76CharactersChangeNothing) {
  std::string bytes;
  // 300 bytes are a multiple of 3, so the hand encoding is 400 characters with no '='. Wrapping at
  // 76 gives five full lines and one of 20, each ended by CR LF.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  // Encoded by hand so that the decoder is judged against the alphabet, not itself.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes are packed into 24 bits; a missing byte stays zero and its output letter
    // becomes '='.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    flat += kAlphabet[(v >> 18) & 63];
    flat += kAlphabet[(v >> 12) & 63];
    flat += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    flat += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  std::string wrapped;
  for (std::size_t i = 0; i < flat.size(); i += 76) wrapped += flat.substr(i, 76) + "\r\n";
  std::string fromFlat;
  std::string fromWrapped;
  ASSERT_TRUE(zr24_driver::base64Decode(flat, &fromFlat));
  ASSERT_TRUE(zr24_driver::base64Decode(wrapped, &fromWrapped));
  EXPECT_EQ(bytes, fromFlat);
  EXPECT_EQ(bytes, fromWrapped);
}

TEST(BinaryString, WritesEveryByteAsDollarAndUpperCaseHex) {
  // Each byte, NUL and '$' (0x24) included, becomes '$' and two upper-case hex digits.
  EXPECT_EQ("$01$AB", zr24_driver::encodeZr24BinaryString("\x01\xAB"));
  EXPECT_EQ("", zr24_driver::encodeZr24BinaryString(""));
  EXPECT_EQ("$00$7F$80$FF$24",
            zr24_driver::encodeZr24BinaryString(std::string("\x00\x7F\x80\xFF$", 5)));
}

// The code is Base64-decoded when that succeeds, else its own bytes are escaped, and the prefix
// adds '@' only to a non-empty payload. Worked: 13 digits are 78 bits, which make 9 whole bytes
// and so 9 $XX groups.
TEST(GoodCode, EscapesTheBase64BytesOrElseTheTextItself) {
  const struct {
    const char* code;
    bool prefix;
    const char* payload;
  } cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"QUJD", false, "$41$42$43"},          // Base64 of "ABC"
      {"QUJD", true, "@$41$42$43"},
      {"AB*C", false, "$41$42$2A$43"},       // not Base64: its own bytes
      {"01-2", true, "@$30$31$2D$32"},
      {"4601234567893", false, "$E3$AD$35$DB$7E$39$EB$BF$3D"},  // digits decode as Base64 too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.payload, zr24_driver::buildGoodCodePayload(c.code, c.prefix));
  }
}

// Only a proper fraction is checked: 1/1, 0/2, 3/2, 1/0 and -1/2 pass with any attribute. For 1/2
// the attribute must contain prefix plus "1/2&" anywhere. An empty attribute has its own text, and
// the error stays empty on success.
TEST(FractionRule, AProperFractionNeedsItsTextInTheAttribute) {
  const struct {
    const char* prefix;
    const char* attribute;
    int numerator;
    int denominator;
    bool ok;
    const char* error;
  } cases[] = {
      {"", "", 1, 1, true, ""},  // whole quantities: the attribute is not looked at
      {"", "", 0, 2, true, ""},
      {"", "", 3, 2, true, ""},
      {"", "", 1, 0, true, ""},
      {"", "", -1, 2, true, ""},
      {"", "1/2&", 1, 2, true, ""},
      {"mark", "xx mark1/2& yy", 1, 2, true, ""},
      {"", "",  1, 2, false,
       "Не заполнен обязательный атрибут 'AdditionalAttribute' при частичном выбитии"},
      {"", "1/3&", 1, 2, false,
       "В атрибуте 'AdditionalAttribute' не найдены данные по частичному выбытию. Искомые "
       "данные: 1/2&"},
      {"mark", "1/2&", 1, 2, false,
       "В атрибуте 'AdditionalAttribute' не найдены данные по частичному выбытию. Искомые "
       "данные: mark1/2&"},
      {"", "1/2", 1, 2, false,
       "В атрибуте 'AdditionalAttribute' не найдены данные по частичному выбытию. Искомые "
       "данные: 1/2&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.attribute + "|" + std::to_string(c.numerator) +
                 "/" + std::to_string(c.denominator));
    std::string error;
    EXPECT_EQ(c.ok, zr24_driver::validateFractionalAdditionalAttributeFfd105(
                        c.prefix, c.attribute, c.numerator, c.denominator, &error));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.ok, zr24_driver::validateFractionalAdditionalAttributeFfd105(
                        c.prefix, c.attribute, c.numerator, c.denominator, nullptr));
  }
}

// Checks the shape of each sequence: the length class of the lead byte and the 10xxxxxx pattern of
// its continuation bytes. Worked: 0xD0 >> 5 is 6, so 0xD0 leads a two-byte sequence.
bool isValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A width of 0 or below gives no lines. Each character counts as one column, including one that
// CP866 lacks, and each byte that forms no whole sequence counts as one; every line keeps the
// input's UTF-8 bytes.
TEST(Cp866Width, ChunksCountCharactersAndKeepTheUtf8Bytes) {
  const struct {
    std::string text;
    int width;
    Lines lines;
  } cases[] = {
      {"", 4, {}},
      {"abc", 0, {}},
      {"abc", -5, {}},
      {"АБВГДЕЖЗИК", 4, {"АБВГ", "ДЕЖЗ", "ИК"}},
      {"abcd", 4, {"abcd"}},
      {"a b\nc", 2, {"a ", "b\n", "c"}},  // blanks and line breaks are ordinary characters
      {"€😀x", 2, {"€😀", "x"}},          // characters CP866 lacks are one "?" each
      {"АБ\xD0Г", 2, {"АБ", "\xD0Г"}},     // a broken lead byte is one character
      {"А\xE2\x82", 2, {"А\xE2", "\x82"}}, // a sequence cut by the end counts byte by byte
      {"\xFF\xFE", 1, {"\xFF", "\xFE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(c.lines, zr24_driver::chunkUtf8ByCp866Width(c.text, c.width));
  }
}

TEST(Cp866Width, EveryLineFitsTheRegisterAndTheTextIsKeptWhole) {
  const std::string text = "Приход: молоко 3,2% «Домик в деревне» 930 мл × 2 шт. — итог";
  // At each width every line must be whole UTF-8 and fit the width once converted to CP866, and
  // the lines must join back into the exact input.
  for (int width = 1; width <= 70; ++width) {
    SCOPED_TRACE(width);
    const Lines lines = zr24_driver::chunkUtf8ByCp866Width(text, width);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_TRUE(isValidUtf8(line)) << line;
      EXPECT_LE(zr24_protocol::utf8ToCp866(line).size(), static_cast<std::size_t>(width)) << line;
      joined += line;
    }
    EXPECT_EQ(text, joined);
  }
}

// The whole text is capped at 64 characters, so a 12-digit INN leaves 12 + 1 for '&' + 51 of the
// name. The INN itself is not checked: 62 ones leave one name character, 63 leave none but keep
// '&', and 70 are cut to 64 with no '&'.
TEST(OperatorName, PutsTheInnFirstAndCutsTheNameTo64Characters) {
  const std::string seventy(70, 'n');
  const std::string cyrillic70 = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "Ж";
    return s;
  }();
  // Each Ж is two UTF-8 bytes, so 128 bytes are 64 characters and 102 bytes are 51.
  const std::string cyrillic64 = cyrillic70.substr(0, 64 * 2);
  const std::string cyrillic51 = cyrillic70.substr(0, 51 * 2);
  const std::string inn12 = "500100732259";
  const struct {
    std::string name;
    std::string inn;
    std::string text;
  } cases[] = {
      {"Администратор", "", "Администратор"},
      {seventy, "", seventy.substr(0, 64)},
      {cyrillic70, "", cyrillic64},
      {"", "", ""},
      {"Иванов И.И.", inn12, inn12 + "&Иванов И.И."},
      {cyrillic70, inn12, inn12 + "&" + cyrillic51},  // a valid INN leaves 51 for the name
      {"", inn12, inn12 + "&"},
      {"Кассир", std::string(62, '1'), std::string(62, '1') + "&К"},
      {"Кассир", std::string(63, '1'), std::string(63, '1') + "&"},  // 64 bytes: no name
      {"Кассир", std::string(70, '1'), std::string(64, '1')},       // head cut, name left out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.inn);
    EXPECT_EQ(c.text, zr24_driver::formatOperatorName(c.name, c.inn));
  }
}

// Valid means empty or exactly 12 ASCII digits; the full-width digit is three UTF-8 bytes, so that
// case is 14 bytes and not 12 digits.
TEST(CashierInn, AcceptsEmptyOrTwelveDigits) {
  const struct {
    const char* inn;
    bool valid;
  } cases[] = {
      {"", true},
      {"500100732259", true},
      {"000000000000", true},
      {"50010073225", false},     // 11 digits
      {"5001007322591", false},   // 13 digits
      {"7707083893", false},      // a 10-digit company INN is no cashier's
      {"50010073225a", false},
      {"50010073225 ", false},
      {" 50010073225", false},
      {"+50010073225", false},
      {"５00100732259", false},   // a full-width digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inn);
    EXPECT_EQ(c.valid, zr24_driver::isValidCashierInn(c.inn));
  }
  EXPECT_EQ(2033, zr24_driver::kInvalidCashierInnCode);
  EXPECT_EQ("Некорректный ИНН кассира", zr24_driver::kInvalidCashierInnText);
}

}  // namespace
