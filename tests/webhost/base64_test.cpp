#include "webhost/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zr24_webhost::base64Decode;
using zr24_webhost::base64Encode;

std::string encode(const std::string& bytes) {
  return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string decode(const std::string& text) { return base64Decode(text.data(), text.size()); }

TEST(Base64, EncodesInLinesOf64) {
  const std::string line(64, 'A');
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"abc", "YWJj"},
      {std::string(1, '\0'), "AA=="},
      {"ab", "YWI="},
      {"", ""},
      {std::string(48, '\0'), line},
      {std::string(49, '\0'), line + "\r\nAA=="},
      // Exactly two full lines: nothing follows the last one.
      {std::string(96, '\0'), line + "\r\n" + line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, encode(c.bytes));
    EXPECT_EQ(c.bytes, decode(c.text));
  }
}

TEST(Base64, DecodesByTheRulesOfItsEnds) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YW\r\nJj", "abc"},        // line breaks are skipped anywhere
      {"YWJ", ""},                // an incomplete group gives nothing
      {"YWJj!YWJj", "abc"},       // a foreign character ends decoding
      {"YWJj\xC3\xA9", "abc"},    // so does any byte of 0x80 and above
      {"Y===", ""},               // "=" second in a group
      {"YWJj=", "abc"},           // "=" first in a group ends with what was decoded
      {"YW=j", ""},               // "=" third, then a character of the alphabet
      {"YQ==", "a"},
      {"YWI=", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, decode(c.text));
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256 * 3; ++i) bytes += static_cast<char>(i & 0xFF);
  EXPECT_EQ(bytes, decode(encode(bytes)));
}

}  // namespace
