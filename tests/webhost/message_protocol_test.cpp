#include "webhost/message_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace zr24_webhost;

TEST(MessageProtocol, WritesTabIndentedSortedAsciiWithoutTrailingLineEnd) {
  Json::Value answer(Json::objectValue);
  answer["type"] = 1;
  answer["retVal"] = true;
  EXPECT_EQ("{\n\t\"retVal\" : true,\n\t\"type\" : 1\n}", serializeMessage(answer));

  Json::Value text(Json::objectValue);
  text["t"] = "\xD0\x96\xF0\x9F\x98\x80";  // a Cyrillic letter and a character above U+FFFF
  EXPECT_EQ("{\n\t\"t\" : \"\\u0416\\ud83d\\ude00\"\n}", serializeMessage(text));
}

TEST(MessageProtocol, TrimLineEndRemovesEveryTrailingCrAndLf) {
  std::string text = "x\r\n\n\r";
  trimLineEnd(&text);
  EXPECT_EQ("x", text);
}

TEST(MessageProtocol, ReadsNumbersOnlyWhenTheyFit) {
  const struct {
    const char* json;
    bool isInt32;
    std::int32_t int32;
    bool isUint32;
    std::uint32_t uint32;
  } cases[] = {
      {"7", true, 7, true, 7},
      {"-1", true, -1, false, 0},
      {"4294967295", false, 0, true, 4294967295u},
      {"4294967296", false, 0, false, 0},
      {"2147483648", false, 0, true, 2147483648u},
      {"2.9", true, 2, true, 2},
      {"1e300", false, 0, false, 0},
      {"18446744073709551615", false, 0, false, 0},
      {"\"7\"", false, 0, false, 0},
      {"true", false, 0, false, 0},
      {"[1]", false, 0, false, 0},
  };
  // Per the table, a fraction is accepted and truncated (2.9 gives 2). A negative number fits only
  // the signed reader, and 2147483648 only the unsigned one. Strings, booleans and arrays fit
  // neither.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json::Value value;
    ASSERT_TRUE(parseMessage(c.json, &value));
    std::int32_t i = 99;
    std::uint32_t u = 99;
    EXPECT_EQ(c.isInt32, readInt32(value, &i));
    EXPECT_EQ(c.isUint32, readUint32(value, &u));
    if (c.isInt32) {
      EXPECT_EQ(c.int32, i);
    }
    if (c.isUint32) {
      EXPECT_EQ(c.uint32, u);
    }
  }
}

}  // namespace
