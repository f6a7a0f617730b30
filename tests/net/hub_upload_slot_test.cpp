/*
 * Tests two helpers for the hub's upload slot. buildUploadModel trims whitespace and adds the
 * "DRIVER_1C" prefix. parseHubUploadSlotJson reads url, id, headers and parameters from a hub
 * reply. One table of cases drives one loop. A success must fill all four fields and leave the
 * error text untouched. A failure must return no slot and set one of four texts, given by the
 * first field that fails.
 */
#include "net/hub_upload_slot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

using zr24_net::buildUploadModel;
using zr24_net::HubUploadSlot;
using zr24_net::parseHubUploadSlotJson;
using Map = std::map<std::string, std::string>;
using namespace std::string_view_literals;

// Blank input gives "DRIVER_1C" with no underscore. The six C whitespace characters are trimmed
// from both ends, while inner spaces, non-ASCII text and "%" are kept.
TEST(BuildUploadModel, TrimsAndPrefixes) {
  EXPECT_EQ("DRIVER_1C", buildUploadModel(""));
  EXPECT_EQ("DRIVER_1C", buildUploadModel(" \t\n\v\f\r"));
  EXPECT_EQ("DRIVER_1C_ZR-24 Ф", buildUploadModel("  ZR-24 Ф\r\n"));
  EXPECT_EQ("DRIVER_1C_a%b", buildUploadModel("a%b"));
}

struct SlotCase {
  const char* label;
  std::string_view json;  // may hold NUL bytes
  HubUploadSlot slot;  // expected when error is empty
  const char* error;
};

// Error texts are compared exactly, so any change to them must be made here too.
const char kUrlError[] = "В ответе hub отсутствует поле url";
const char kIdError[] = "В ответе hub отсутствует поле id";
const char kHeadersError[] = "Не удалось разобрать headers ответа hub";
const char kParametersError[] = "Не удалось разобрать parameters ответа hub";

// Members may come in any order, and unknown ones are skipped. headers and parameters are
// optional. A repeated name keeps the last value, and stray commas are tolerated. A header name
// must be a non-empty token of the listed characters, and a value may not hold CR, LF or NUL. Only
// string values are accepted. Text that is not JSON, or is empty, gives the url error, since url
// is checked before id.
const SlotCase kSlotCases[] = {
    {"complete slot",
     R"({"url":"https://h/put","id":"42","headers":{"Content-Type":"application/zip","X-Token":"t"},)"
     R"("parameters":{"sig":"a/b+c","exp":"1"}})",
     {"https://h/put", "42", {{"Content-Type", "application/zip"}, {"X-Token", "t"}}, {{"exp", "1"}, {"sig", "a/b+c"}}},
     ""},
    {"members in any order, spaces, extra members",
     "{ \"parameters\" : { } ,\n \"extra\": [1,2], \"headers\": {\"A\":\"1\"}, \"id\" : \"x\", \"url\": \"u\" }",
     {"u", "x", {{"A", "1"}}, {}},
     ""},
    {"no headers and no parameters", R"({"url":"u","id":"7"})", {"u", "7", {}, {}}, ""},
    {"escaped slash and quote", R"({"url":"https:\/\/h\/p","id":"a\"b\\c\n"})", {"https://h/p", "a\"b\\cn", {}, {}}, ""},
    {"repeated header: the last wins, commas anywhere",
     R"({"url":"u","id":"1","headers":{,"A":"1",,"A":"2" "B":"3",}})",
     {"u", "1", {{"A", "2"}, {"B", "3"}}, {}},
     ""},
    {"empty url", R"({"url":"","id":"1"})", {}, kUrlError},
    {"no url", R"({"id":"1"})", {}, kUrlError},
    {"url without a closing quote", R"({"id":"1","url":"https://h)", {}, kUrlError},
    {"url ending in a backslash", "{\"id\":\"1\",\"url\":\"abc\\", {}, kUrlError},
    {"no id", R"({"url":"u"})", {}, kIdError},
    {"empty id", R"({"url":"u","id":""})", {}, kIdError},
    {"numeric header value", R"({"url":"u","id":"1","headers":{"A":5}})", {}, kHeadersError},
    {"nested header object", R"({"url":"u","id":"1","headers":{"A":{"B":"c"}}})", {}, kHeadersError},
    {"headers not an object", R"({"url":"u","id":"1","headers":"x"})", {}, kHeadersError},
    {"headers cut short", R"({"url":"u","id":"1","headers":{"A":"1")", {}, kHeadersError},
    {"header value with CR LF", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"A\":\"1\r\nEvil: yes\"}}", {}, kHeadersError},
    {"header name with LF", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"A\nB\":\"1\"}}", {}, kHeadersError},
    // A header name is an HTTP token: anything else would let the slot write its own header
    // lines ("Host: evil.example" goes out as "Host: evil.example: value").
    {"every token character in a name; a value keeps blanks and tabs",
     "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"!#$%&'*+-.^_`|~09AZaz\":\"v\",\"X-E\":\"\","
     "\"X-V\":\" a\tb\\\"c \"}}",
     {"u", "1", {{"!#$%&'*+-.^_`|~09AZaz", "v"}, {"X-E", ""}, {"X-V", " a\tb\"c "}}, {}},
     ""},
    {"header name with colon", R"({"url":"u","id":"1","headers":{"Host: evil.example":"x"}})", {}, kHeadersError},
    {"header name ending in colon", R"({"url":"u","id":"1","headers":{"Host:":"evil.example"}})", {}, kHeadersError},
    {"header name with space", R"({"url":"u","id":"1","headers":{"X A":"1"}})", {}, kHeadersError},
    {"header name with tab", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"X\tA\":\"1\"}}", {}, kHeadersError},
    {"header name with separator", R"({"url":"u","id":"1","headers":{"X@A;B":"1"}})", {}, kHeadersError},
    {"header name with a Cyrillic letter", R"({"url":"u","id":"1","headers":{"X-Ж":"1"}})", {}, kHeadersError},
    {"header name with DEL", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"X\x7F\":\"1\"}}", {}, kHeadersError},
    {"empty header name", R"({"url":"u","id":"1","headers":{"":"1"}})", {}, kHeadersError},
    {"header name with NUL", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"A\0B\":\"1\"}}"sv, {}, kHeadersError},
    {"header value with NUL", "{\"url\":\"u\",\"id\":\"1\",\"headers\":{\"A\":\"1\0Host: x\"}}"sv, {}, kHeadersError},
    {"null parameter", R"({"url":"u","id":"1","parameters":{"a":null}})", {}, kParametersError},
    {"parameters cut short", R"({"url":"u","id":"1","parameters":{"a":"1",)", {}, kParametersError},
    {"not JSON at all", "<html>502 Bad Gateway</html>", {}, kUrlError},
    {"empty body", "", {}, kUrlError},
};

// error starts as "untouched" to show that a successful parse leaves it alone.
TEST(ParseHubUploadSlotJson, ReadsSlotsAndRefusesMalformedDocuments) {
  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.label);
    std::string error = "untouched";
    const std::optional<HubUploadSlot> slot = parseHubUploadSlotJson(c.json, &error);
    // An empty error text in the row marks a case that must succeed.
    if (*c.error == '\0') {
      ASSERT_TRUE(slot.has_value()) << error;
      EXPECT_EQ(c.slot.url, slot->url);
      EXPECT_EQ(c.slot.id, slot->id);
      EXPECT_EQ(c.slot.headers, slot->headers);
      EXPECT_EQ(c.slot.parameters, slot->parameters);
      EXPECT_EQ("untouched", error);
    } else {
      EXPECT_FALSE(slot.has_value());
      EXPECT_EQ(c.error, error);
    }
  }
  // A null error pointer is accepted, and an empty object still yields no slot.
  EXPECT_FALSE(parseHubUploadSlotJson("{}", nullptr).has_value());
}

}  // namespace
