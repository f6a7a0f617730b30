// Code page 866 through the system's conversion, under wine, judged by the emulator's own
// table (written apart from the driver's) and by the fixed bytes of the register's texts.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/register_emulator/emulator_cp866.h"
#include "protocol/zr24_cp866.h"

namespace zr24_protocol {
namespace {

struct Case {
  const char* name;
  std::string utf8;
  std::string cp866;
};

TEST(Cp866Windows, ConvertsTheRegisterTextsBothWays) {
  const Case cases[] = {
      {"word", "Привет", "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"numero sign", "№", "\xFC"},
      {"yo", "Ёё", "\xF0\xF1"},
      {"ascii and controls", std::string("A-z 09\t\x01\x7F", 10), std::string("A-z 09\t\x01\x7F", 10)},
      {"empty", "", ""},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"box drawing", "\xE2\x96\x91", "\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cp866, utf8ToCp866(c.utf8));
    EXPECT_EQ(c.utf8, cp866ToUtf8(c.cp866));
  }
}

TEST(Cp866Windows, EveryByteMatchesTheIndependentTableAndComesBack) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const std::string byte(1, static_cast<char>(value));
    const std::string utf8 = cp866ToUtf8(byte);
    EXPECT_EQ(zr24_emulator::fromCp866(byte), utf8);
    EXPECT_EQ(byte, utf8ToCp866(utf8));
  }
}

TEST(Cp866Windows, CharactersOutsideTheCodePageTakeOneBytePerUtf16Unit) {
  // A character the code page lacks becomes its closest letter or "?", never two bytes:
  // the byte count stays the width on the register's line.
  EXPECT_EQ(1u, utf8ToCp866("é").size());
  EXPECT_EQ(1u, utf8ToCp866("€").size());
  // Malformed UTF-8 becomes U+FFFD and then "?".
  EXPECT_EQ("A?B", utf8ToCp866("A\x80" "B"));
  // A character beyond the Basic Multilingual Plane is two UTF-16 units: two bytes here,
  // where the table of the other builds writes one.
  EXPECT_EQ(2u, utf8ToCp866("\xF0\x9F\x98\x80").size());
}

}  // namespace
}  // namespace zr24_protocol
