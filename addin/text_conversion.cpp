/*
 * Converts between UTF-16 and UTF-8 by hand and escapes UTF-16 attribute values. toUtf8 joins
 * surrogate pairs into code points and writes them with appendUtf8. decodeUtf8 reads each sequence
 * from its lead byte and checks the continuation bytes, overlong forms, surrogates and the upper
 * limit; it splits values above 0xFFFF into pairs. Malformed input is never rejected: a bad unit
 * or sequence becomes '?' and conversion goes on.
 */
#include "addin/text_conversion.h"

#include <cstdint>

#include "addin/addin_facade.h"

namespace zr24_addin {

namespace {

constexpr char16_t kReplacement = u'?';

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation bytes (10xxxxxx) and 0xF8 to 0xFF get 0.
  return 0;
}

// The smallest value each sequence length may carry; anything below is an overlong form.
constexpr char32_t kSmallestValue[] = {0, 0, 0x80, 0x800, 0x10000};

// Expects a value already checked to lie outside the surrogates and at or below 0x10FFFF; the
// branches give 1 to 4 bytes by range.
void appendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::string AddInFacade::toUtf8(std::u16string_view text) {
  std::string out;
  // Three bytes per unit is the most needed: a single unit takes at most 3 bytes, and a pair of
  // two units takes 4.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (isHighSurrogate(unit)) {
      if (i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
        // bytes; ++i consumes the low unit.
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        ++i;
      } else {
        // A high surrogate at the end of the text, or one not followed by a low surrogate, becomes
        // a single '?', and the next unit is read on its own.
        out += '?';
      }
    } else if (isLowSurrogate(unit)) {
      out += '?';
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string decodeUtf8(std::string_view text, bool* replaced) {
  std::u16string out;
  out.reserve(text.size());
  bool anyReplaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequenceLength(lead);
    if (length == 1) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // A byte that cannot lead, a sequence cut short by the end of the text or by a byte
    // that does not continue it: only the lead is replaced, decoding resumes right after it.
    bool complete = length != 0 && i + length <= text.size();
    // The lead keeps 7 - length payload bits. For E2 (length 3) the mask is 0x0F, giving 2; with
    // 82 AC following, the value becomes 0x82 and then 0x20AC.
    char32_t value = length == 0 ? 0 : lead & (0x7F >> length);
    for (std::size_t k = 1; complete && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // Once a byte fails, complete turns false and the loop stops at its next check; the partial
      // value is discarded.
      if (!isContinuation(next)) complete = false;
      value = (value << 6) | (next & 0x3F);
    }
    if (!complete) {
      out += kReplacement;
      anyReplaced = true;
      ++i;
      continue;
    }
    // The whole sequence is consumed before the value check, so the overlong C0 80 (value 0, below
    // 0x80) gives one '?' for both bytes, while a cut-off sequence replaces only its lead.
    i += length;
    if (value < kSmallestValue[length] || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      out += kReplacement;
      anyReplaced = true;
    } else if (value >= 0x10000) {
      // 0x1F600 minus 0x10000 is 0xF600: its high ten bits, 0x3D, give D83D, and its low ten bits,
      // 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 | ((value - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  // replaced may be null when the caller does not need the flag; it is written only once, at the
  // end.
  if (replaced != nullptr) *replaced = anyReplaced;
  return out;
}

// Only &, < and the double quote are replaced; every other unit, surrogates included, is copied
// unchanged.
std::u16string escapeXmlAttributeValue(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size() + 16);
  for (const char16_t unit : value) {
    switch (unit) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += unit; break;
    }
  }
  return out;
}

}  // namespace zr24_addin
