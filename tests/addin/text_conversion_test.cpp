// The converters between 1C's UTF-16 and the driver's UTF-8, by tables of unit and byte
// vectors, and the attribute escaper of the driver description.
#include "addin/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/addin_facade.h"

namespace {

using zr24_addin::AddInFacade;

// Each value is narrowed to char, so 0xD0 is stored as that byte and a table can spell invalid
// UTF-8 exactly.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Builds UTF-16 from raw unit values, so lone or misordered surrogates can be written directly.
std::u16string units(std::initializer_list<int> values) {
  std::u16string out;
  for (int v : values) out += static_cast<char16_t>(v);
  return out;
}

struct ToUtf8Case {
  const char* name;
  std::u16string in;
  std::string out;
};

// A valid pair is combined into one code point before encoding, D83D DE00 giving U+1F600 and four
// bytes; an unpaired surrogate becomes one '?', so in "two highs then low" only the first high is
// lost.
TEST(TextConversion, Utf16ToUtf8) {
  const ToUtf8Case cases[] = {
      {"empty", units({}), ""},
      {"ascii", units({0x41}), bytes({0x41})},
      {"two bytes", units({0x416}), bytes({0xD0, 0x96})},
      {"three bytes", units({0x20AC}), bytes({0xE2, 0x82, 0xAC})},
      {"pair", units({0xD83D, 0xDE00}), bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"lone low", units({0xDC00}), "?"},
      {"high then letter", units({0xD800, 0x41}), bytes({0x3F, 0x41})},
      {"final high", units({0x41, 0xD800}), bytes({0x41, 0x3F})},
      {"two highs then low", units({0xD800, 0xD83D, 0xDE00}), bytes({0x3F, 0xF0, 0x9F, 0x98, 0x80})},
      {"zero unit", units({0x0}), bytes({0x0})},
      {"last of the plane", units({0xFFFF}), bytes({0xEF, 0xBF, 0xBF})},
  };
  for (const ToUtf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, AddInFacade::toUtf8(c.in));
  }
}

struct FromUtf8Case {
  const char* name;
  std::string in;
  std::u16string out;
  bool replaced;
};

// Every case is run through both the plain converter and the one reporting whether anything was
// replaced.
TEST(TextConversion, Utf8ToUtf16) {
  const FromUtf8Case cases[] = {
      {"empty", "", units({}), false},
      {"ascii", "A", units({0x41}), false},
      {"cyrillic", bytes({0xD0, 0x96}), units({0x416}), false},
      {"four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xDE00}), false},
      {"last code point", bytes({0xF4, 0x8F, 0xBF, 0xBF}), units({0xDBFF, 0xDFFF}), false},
      {"continuation as lead", bytes({0x80, 0x41}), units({0x3F, 0x41}), true},
      {"lead F8", bytes({0xF8, 0x41}), units({0x3F, 0x41}), true},
      {"lead not continued", bytes({0xC3, 0x41}), units({0x3F, 0x41}), true},
      {"three-byte lead broken", bytes({0xE2, 0x82, 0x41}), units({0x3F, 0x3F, 0x41}), true},
      {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), units({0x3F}), true},
      // Sound behaviour where the plain rules would lose text or let forbidden values in:
      // a sequence cut short by the end replaces only its lead and decoding goes on ...
      {"cut at the end", bytes({0xE2, 0x82}), units({0x3F, 0x3F}), true},
      {"cut after a letter", bytes({0x41, 0xE2, 0x82}), units({0x41, 0x3F, 0x3F}), true},
      {"cut, letter kept", bytes({0xE2, 0x41}), units({0x3F, 0x41}), true},
      // ... and overlong forms and values above U+10FFFF are one "?" for the sequence.
      {"overlong zero", bytes({0xC0, 0x80}), units({0x3F}), true},
      {"overlong slash", bytes({0xE0, 0x80, 0xAF}), units({0x3F}), true},
      {"overlong four", bytes({0xF0, 0x82, 0x82, 0xAC}), units({0x3F}), true},
      {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), units({0x3F}), true},
      {"lead F7", bytes({0xF7, 0xBF, 0xBF, 0xBF, 0x41}), units({0x3F, 0x41}), true},
      {"smallest three-byte", bytes({0xE0, 0xA0, 0x80}), units({0x800}), false},
  };
  for (const FromUtf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, AddInFacade::fromUtf8(c.in));
    // The flag starts at the opposite of the expected answer, so the check fails unless decodeUtf8
    // writes it in both directions.
    bool replaced = !c.replaced;
    EXPECT_EQ(c.out, zr24_addin::decodeUtf8(c.in, &replaced));
    EXPECT_EQ(c.replaced, replaced);
  }
}

// Every scalar value from U+0001 to U+10FFFF, surrogates skipped, is put in one string; above
// U+FFFF a value becomes a pair, U+1F600 giving 0xF600 >> 10 = 0x3D, so 0xD83D, and 0xF600 & 0x3FF
// = 0x200, so 0xDE00.
TEST(TextConversion, EveryScalarValueSurvivesTheRoundTrip) {
  std::u16string all;
  for (char32_t c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += static_cast<char16_t>(c);
    } else {
      all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  EXPECT_EQ(all, AddInFacade::fromUtf8(AddInFacade::toUtf8(all)));
}

// Only '&', '<' and '"' are replaced; '>', the apostrophe and the tab pass through unchanged, and
// empty stays empty.
TEST(TextConversion, AttributeEscapingTouchesThreeCharacters) {
  EXPECT_EQ(u"a&amp;b&lt;c>d&quot;e'f\tg", zr24_addin::escapeXmlAttributeValue(u"a&b<c>d\"e'f\tg"));
  EXPECT_EQ(u"", zr24_addin::escapeXmlAttributeValue(u""));
}

}  // namespace
