/*
 * Tests urlEncode and appendQueryString on fixed cases and against Python's urllib, run through
 * the judge runner. Inputs reach Python as hex so that every byte value survives the shell.
 */
#include "net/url_encode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net_test_support.h"

namespace {

using zr24_net::appendQueryString;
using zr24_net::urlEncode;
using zr24_test::hexOf;

struct EncodeCase {
  const char* text;
  const char* encoded;
};

// Letters, digits and - . _ ~ stay as they are. Every other byte, each UTF-8 byte included,
// becomes % followed by two uppercase hex digits.
const EncodeCase kEncodeCases[] = {
    {"a b", "a%20b"},
    {"\xD0\x96", "%D0%96"},  // Ж
    {"A-Z.a_z~09", "A-Z.a_z~09"},
    {"/+*%", "%2F%2B%2A%25"},
    {"", ""},
    {"k=v&x?y#z", "k%3Dv%26x%3Fy%23z"},
};

TEST(UrlEncode, EncodesEveryByteOutsideTheUnreservedSet) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.encoded, urlEncode(c.text));
  }
}

// Every single byte value, UTF-8 texts, reserved characters and empty values, each compared
// with Python's urllib.parse.quote(safe="") (which keeps the same unreserved set).
TEST(UrlEncode, AgreesWithPythonQuote) {
  std::vector<std::string> texts = {"", " ", "DRIVER_1C_ЗР-24 Ф", "3.4.7.11", "a+b=c&d", "日本語",
                                    "\x7F\x80\xFF", std::string("nul\0inside", 10), "~-._", "ümlaut é"};
  // All 256 single-byte strings.
  for (int byte = 0; byte < 256; ++byte) texts.emplace_back(1, static_cast<char>(byte));
  std::string arguments;
  for (const std::string& text : texts) arguments += " '" + hexOf(text) + "'";
  std::string output;
  ASSERT_EQ(0, zr24_test::runJudge(zr24_test::python3() +
                                         " -c 'import sys,urllib.parse as p\n"
                                         "for h in sys.argv[1:]: print(p.quote(bytes.fromhex(h), safe=\"\"))'" +
                                         arguments,
                                     &output))
      << output;
  std::istringstream lines(output);
  for (const std::string& text : texts) {
    std::string expected;
    // Python prints one line per argument in order, and an empty input gives an empty line.
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(expected, urlEncode(text)) << "hex " << hexOf(text);
  }
}

// A '?' is added when the URL has none; otherwise '&' is used, even right after a trailing '?'. An
// empty map leaves the URL as it is, and pairs come in key order, so empty precedes z.
TEST(AppendQueryString, JoinsSortedPairsAfterTheRightSeparator) {
  const std::map<std::string, std::string> hub = {{"version", "3.4.7.11"}, {"model", "DRIVER_1C"}};
  EXPECT_EQ("https://h/zefa/upload/v1?model=DRIVER_1C&version=3.4.7.11",
            appendQueryString("https://h/zefa/upload/v1", hub));
  EXPECT_EQ("https://h/p?x=1&model=DRIVER_1C&version=3.4.7.11", appendQueryString("https://h/p?x=1", hub));
  EXPECT_EQ("https://h/p?&model=DRIVER_1C&version=3.4.7.11", appendQueryString("https://h/p?", hub));
  EXPECT_EQ("https://h/p", appendQueryString("https://h/p", {}));
  EXPECT_EQ("u?empty=&z=%2F", appendQueryString("u", {{"z", "/"}, {"empty", ""}}));
}

TEST(AppendQueryString, AgreesWithPythonUrlencode) {
  const std::map<std::string, std::string> parameters = {
      {"X-Amz-Signature", "ab/cd+ef=="}, {"empty", ""}, {"имя", "значение с пробелом"}, {"a&b", "c=d"},
      {"Z", "~"}};
  std::string arguments;
  for (const auto& [key, value] : parameters) arguments += " '" + hexOf(key) + "' '" + hexOf(value) + "'";
  std::string output;
  ASSERT_EQ(0, zr24_test::runJudge(
                   zr24_test::python3() +
                       " -c 'import sys,urllib.parse as p\n"
                       "a=[bytes.fromhex(h) for h in sys.argv[1:]]\n"
                       "print(p.urlencode(sorted(zip(a[0::2],a[1::2])), quote_via=p.quote, safe=\"\"), end=\"\")'" +
                       arguments,
                   &output))
      << output;
  // std::map compares keys as unsigned bytes, just as Python sorts bytes, so both put the Cyrillic
  // key last. end="" stops Python from adding a newline.
  EXPECT_EQ("https://hub/put?" + output, appendQueryString("https://hub/put", parameters));
}

}  // namespace
