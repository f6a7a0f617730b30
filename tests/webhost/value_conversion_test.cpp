/*
 * Tests the two-way conversion between JSON values and the add-in's tVariant. JSON text becomes
 * the matching variant type, and most scalars convert back to equal JSON. A value with no variant
 * form leaves the target untouched. Dates map to tm form within int limits, lists convert element
 * by element, and the optional parameter and member readers tell absence from a wrong type. A
 * small owner releases each variant at the end of its scope, so blobs and wide strings made by a
 * conversion are freed.
 */
#include "webhost/value_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "webhost/host_exception.h"
#include "webhost/message_protocol.h"

namespace {

using namespace zr24_webhost;
using namespace zr24_addin;

// Parses through the message protocol's parser. A parse failure is recorded with the offending
// text, but the test still goes on with the returned value.
Json::Value json(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(parseMessage(text, &value)) << text;
  return value;
}

// A tVariant that releases what it holds.
struct Variant {
  // The zero fill gives the destructor a defined variant to release even when no conversion wrote
  // one.
  Variant() { std::memset(&value, 0, sizeof value); }
  ~Variant() { releaseTVariant(&value); }
  tVariant value;
};

TEST(ValueConversion, JsonBecomesTheMatchingVariant) {
  const std::string marker = kBinaryValueMarker;
  {
    Variant v;
    ASSERT_TRUE(jsonToTVariant(Json::Value(marker + "YWJj"), &v.value));
    EXPECT_EQ(kVtBlob, v.value.type);
    ASSERT_EQ(3u, v.value.value.blob.length);
    EXPECT_EQ(0, std::memcmp("abc", v.value.value.blob.data, 3));
  }
  {
    Variant v;  // the marker alone is text
    // With nothing after it, the marker starts no blob, so the value stays wide text of the
    // marker's own length.
    ASSERT_TRUE(jsonToTVariant(Json::Value(marker), &v.value));
    EXPECT_EQ(kVtPwstr, v.value.type);
    EXPECT_EQ(36u, v.value.value.wide.length);
  }
  {
    Variant v;  // malformed base64 after the marker: an empty blob
    // A malformed payload still yields a blob, just an empty one, rather than a failure.
    ASSERT_TRUE(jsonToTVariant(Json::Value(marker + "Y==="), &v.value));
    EXPECT_EQ(kVtBlob, v.value.type);
    EXPECT_EQ(0u, v.value.value.blob.length);
  }
  {
    Variant v;
    // Even empty text gets a buffer holding a terminating zero.
    ASSERT_TRUE(jsonToTVariant(Json::Value(""), &v.value));
    EXPECT_EQ(kVtPwstr, v.value.type);
    EXPECT_EQ(0u, v.value.value.wide.length);
    ASSERT_NE(nullptr, v.value.value.wide.data);
    EXPECT_EQ(0, v.value.value.wide.data[0]);
  }
  {
    Variant v;
    // The two UTF-8 bytes D0 96 form U+0416, which is one UTF-16 unit, so with the 'x' the wide
    // text holds two units.
    ASSERT_TRUE(jsonToTVariant(Json::Value("\xD0\x96x"), &v.value));
    EXPECT_EQ(std::u16string(u"\u0416x"),
              std::u16string(v.value.value.wide.data, v.value.value.wide.length));
  }
  {
    Variant v;
    // The tm form counts years from 1900 and months from 0: 2024 becomes 124, month 1 becomes 0,
    // and the absent hour becomes 0.
    ASSERT_TRUE(jsonToTVariant(json(R"({"date": {"year": 2024, "month": 1, "day": 31}})"), &v.value));
    EXPECT_EQ(kVtTm, v.value.type);
    EXPECT_EQ(124, v.value.value.tm.tm_year);
    EXPECT_EQ(0, v.value.value.tm.tm_mon);
    EXPECT_EQ(31, v.value.value.tm.tm_mday);
    EXPECT_EQ(0, v.value.value.tm.tm_hour);
    Json::Value back;
    ASSERT_TRUE(tVariantToJson(v.value, &back));
    // Going back fills in the hour, minute and second the input left out.
    EXPECT_EQ(json(R"({"date": {"year": 2024, "month": 1, "day": 31, "hour": 0, "minute": 0,
                       "second": 0}})"), back);
  }
  // Each scalar must survive the round trip unchanged: {} becomes empty, null stays null, -5
  // becomes a 32-bit integer, 2.5 a double, and true a bool.
  const struct {
    const char* json;
    std::uint16_t type;
  } scalars[] = {{"{}", kVtEmpty}, {"null", kVtNull}, {"-5", kVtI4}, {"2.5", kVtR8},
                 {"true", kVtBool}};
  for (const auto& c : scalars) {
    SCOPED_TRACE(c.json);
    Variant v;
    ASSERT_TRUE(jsonToTVariant(json(c.json), &v.value));
    EXPECT_EQ(c.type, v.value.type);
    Json::Value back;
    ASSERT_TRUE(tVariantToJson(v.value, &back));
    EXPECT_EQ(json(c.json), back);
  }
}

TEST(ValueConversion, ValuesWithoutAVariantFormLeaveTheTargetAlone) {
  Variant v;
  v.value.type = kVtI4;
  v.value.value.i32 = 17;
  // An object without a date member converts to nothing yet still counts as success.
  EXPECT_TRUE(jsonToTVariant(json(R"({"x": 1})"), &v.value));  // success, nothing changed
  EXPECT_FALSE(jsonToTVariant(json("[1, 2]"), &v.value));
  // The largest unsigned 64-bit number fits no variant form, so the conversion fails without
  // throwing.
  EXPECT_FALSE(jsonToTVariant(json("18446744073709551615"), &v.value));
  EXPECT_EQ(kVtI4, v.value.type);
  EXPECT_EQ(17, v.value.value.i32);
  // A signed number outside 32 bits: the JSON library's own exception.
  EXPECT_THROW(jsonToTVariant(json("4294967296"), &v.value), std::exception);
  // Malformed UTF-8: the conversion library's text.
  try {
    // The literal is split so that \xFF does not take the b as another hex digit.
    jsonToTVariant(Json::Value("a\xFF" "b"), &v.value);
    ADD_FAILURE() << "no exception";
  } catch (const lib_exception& e) {
    EXPECT_STREQ("Invalid UTF-8", e.what());
  }
}

// Dates are taken unchecked, except where the tm form (month - 1, year - 1900) would not fit
// an int: such a value is refused as a number out of range is, with an exception that is no
// lib_exception (the caller answers "Unknown error").
TEST(ValueConversion, DatesWhoseTmFormCannotBeAnIntAreRefused) {
  // Worked limits: month -2147483648 minus 1 overflows an int. Year -2147481749 minus 1900 is
  // -2147483649, below INT_MIN, while year -2147481748 gives exactly INT_MIN. A missing year
  // counts as 0, so it becomes -1900.
  const struct {
    const char* date;
    bool refused;
    int tmYear;
    int tmMon;
  } cases[] = {
      {R"({"month": -2147483648})", true, 0, 0},
      {R"({"year": -2147481749})", true, 0, 0},
      {R"({"year": -2147483648, "month": 5})", true, 0, 0},
      {R"({"month": -2147483647})", false, -1900, -2147483647 - 1},
      {R"({"year": -2147481748})", false, -2147483647 - 1, -1},
      {R"({"year": 2147483647, "month": 2147483647})", false, 2147481747, 2147483646},
      {R"({"year": 2024, "month": 13, "day": 99})", false, 124, 12},  // otherwise unchecked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    Variant v;
    v.value.type = kVtI4;
    const Json::Value value = json(std::string(R"({"date": )") + c.date + "}");
    if (c.refused) {
      try {
        jsonToTVariant(value, &v.value);
        ADD_FAILURE() << "accepted";
      } catch (const lib_exception&) {
        ADD_FAILURE() << "a lib_exception would put its own text into the answer";
      } catch (const std::exception&) {
      }
      EXPECT_EQ(kVtI4, v.value.type);  // the target is left alone
      continue;
    }
    ASSERT_TRUE(jsonToTVariant(value, &v.value));
    EXPECT_EQ(kVtTm, v.value.type);
    EXPECT_EQ(c.tmYear, v.value.value.tm.tm_year);
    EXPECT_EQ(c.tmMon, v.value.value.tm.tm_mon);
  }
}

TEST(ValueConversion, VariantsBecomeJson) {
  Variant v;
  v.value.type = kVtUi4;
  v.value.value.u32 = 4000000000u;
  Json::Value out;
  ASSERT_TRUE(tVariantToJson(v.value, &out));
  // A value above the signed range stays an unsigned JSON number.
  EXPECT_EQ(Json::Value(Json::UInt(4000000000u)), out);

  v.value.type = kVtR4;
  v.value.value.r4 = 2.5f;
  ASSERT_TRUE(tVariantToJson(v.value, &out));
  EXPECT_EQ(2.5, out.asDouble());

  v.value.type = kVtI8;
  out = "kept";
  // A 64-bit integer has no JSON form here, so the conversion reports false.
  EXPECT_FALSE(tVariantToJson(v.value, &out));

  // 8-bit text: up to the first zero byte and never beyond the stored length.
  char text[] = "abc\0def";
  v.value.type = kVtPstr;
  v.value.value.narrow.data = text;
  v.value.value.narrow.length = 7;
  ASSERT_TRUE(tVariantToJson(v.value, &out));
  EXPECT_EQ("abc", out.asString());
  char unterminated[4] = {'x', 'y', 'z', 'w'};
  v.value.value.narrow.data = unterminated;
  v.value.value.narrow.length = 2;
  ASSERT_TRUE(tVariantToJson(v.value, &out));
  EXPECT_EQ("xy", out.asString());
  // Cleared so that the destructor does not release the stack arrays the variant points to.
  std::memset(&v.value, 0, sizeof v.value);
}

TEST(ValueConversion, ListsConvertElementByElement) {
  std::vector<tVariant> list(3);
  std::memset(list.data(), 0, sizeof(tVariant) * list.size());
  // Four JSON elements meet three slots; only the first three are used.
  jsonArrayToTVariants(json(R"(["a", [1], 3, 4])"), &list);
  EXPECT_EQ(kVtPwstr, list[0].type);
  EXPECT_EQ(kVtEmpty, list[1].type);  // an array does not convert: left as it was
  EXPECT_EQ(kVtI4, list[2].type);
  // Alone, a 64-bit variant makes the conversion fail, but inside a list it becomes null.
  list[1].type = kVtI8;
  Json::Value out;
  tVariantsToJsonArray(list, &out);
  EXPECT_EQ(json(R"(["a", null, 3])"), out);
  // These variants have no owner, so they are released by hand.
  for (tVariant& value : list) releaseTVariant(&value);
}

TEST(ValueConversion, OptionalParametersAndMembers) {
  // Null, an empty array, and an index past the end all count as absent.
  const Json::Value params = json(R"(["x", null, 5, [], {}])");
  EXPECT_TRUE(optionalStringParam(params, 0).present);
  EXPECT_EQ("x", optionalStringParam(params, 0).utf8);
  EXPECT_FALSE(optionalStringParam(params, 1).present);
  EXPECT_FALSE(optionalStringParam(params, 3).present);  // [] is empty
  EXPECT_FALSE(optionalStringParam(params, 9).present);
  EXPECT_FALSE(optionalStringParam(json("{}"), 0).present);
  // A number where a string is expected throws rather than counting as absent.
  EXPECT_THROW(optionalStringParam(params, 2), invalid_args);
  EXPECT_TRUE(optionalParam(params, 2).present);
  // For an untyped parameter the number counts as present, but the empty object counts as absent.
  EXPECT_FALSE(optionalParam(params, 4).present);

  const Json::Value request = json(R"({"m": "f", "n": 1, "p": [1], "q": null, "r": "s"})");
  EXPECT_EQ("f", optionalStringMember(request, "m").utf8);
  EXPECT_THROW(optionalStringMember(request, "n"), invalid_args);
  EXPECT_FALSE(optionalStringMember(request, "q").present);
  EXPECT_TRUE(optionalArrayMember(request, "p").present);
  EXPECT_FALSE(optionalArrayMember(request, "absent").present);
  EXPECT_THROW(optionalArrayMember(request, "q"), invalid_args);  // null is no array
  EXPECT_THROW(optionalArrayMember(request, "r"), invalid_args);
}

}  // namespace
