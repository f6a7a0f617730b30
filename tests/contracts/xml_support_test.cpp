// The machinery shared by every reader and writer: the one loader, the boolean word lists
// of the attribute readers, std::stod/std::stoi-like reading in the classic conventions,
// whole-text integers, and 17-digit writing.
#include "contracts/xml_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace {

using zr24_contracts::xml::support::formatDouble;
using zr24_contracts::xml::support::parseLeadingDouble;
using zr24_contracts::xml::support::parseLeadingInt;
using zr24_contracts::xml::support::parseWholeInt;

// One text for parseLeadingDouble: whether it must be accepted, and the value it must then store.
// For refused texts the value is unused, because the test then expects the sentinel instead.
struct DoubleCase {
  const char* text;
  bool accepted;
  double value;
};

// Acceptance follows strtod's longest-prefix rule in the C locale, with extra refusals. Results
// strtod flags as out of range are refused, and so are NaN and infinity. So "1.5e-310" is refused
// although a subnormal double exists, while the smallest normal value passes.
const DoubleCase kDoubleCases[] = {
    {"12.5", true, 12.5},
    {"12.5kg", true, 12.5},  // the longest leading number, the rest
                             // ignored
    {" 7", true, 7.0},       // leading white space skipped
    {"\t\n-3.25", true, -3.25},
    {"+4", true, 4.0},
    {"1e3", true, 1000.0},
    {"2.5E-1x", true, 0.25},
    {".5", true, 0.5},
    {"5.", true, 5.0},
    {"0x1A", true, 26.0},  // hexadecimal forms, as strtod reads them
    {"-0x1p4", true, -16.0},
    {"0xzz", true, 0.0},   // "0" and then garbage
    {"12,5", true, 12.0},  // a comma is never a decimal separator
    {"kg", false, 0.0},
    {"", false, 0.0},
    {" ", false, 0.0},
    {"-", false, 0.0},
    {"+-5", false, 0.0},
    {"- 5", false, 0.0},
    {"1e999", false, 0.0},  // out of range
    {"-1e999", false, 0.0},
    {"1e-400", false, 0.0},                    // below every double: a range error
    {"1.5e-310", false, 0.0},                  // subnormal: strtod reports a range error too
    {"-4.9e-324", false, 0.0},
    {"2.2250738585072014e-308", true, 2.2250738585072014e-308},  // the smallest normal
    {"nan", false, 0.0},  // not numbers, whatever strtod says
    {"NaN", false, 0.0},
    {"inf", false, 0.0},
    {"-Infinity", false, 0.0},
    {"infinity", false, 0.0},
    {"0x1p99999", false, 0.0},
};

TEST(ContractNumbers, ReadsLeadingDoublesInClassicConventions) {
  for (const DoubleCase& c : kDoubleCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    // No accepted case yields 99, so a refused call that still wrote to the output shows up as a
    // mismatch.
    double value = 99.0;
    EXPECT_EQ(c.accepted, parseLeadingDouble(c.text, &value));
    EXPECT_DOUBLE_EQ(c.accepted ? c.value : 99.0, value);  // unchanged when refused
  }
}

TEST(ContractNumbers, ReadsOnlyTheViewNotBeyondIt) {
  const char buffer[] = "12.75";
  double value = 0.0;
  // The view stops at "12." while the buffer goes on to "75". A reader that ran to the terminating
  // NUL would give 12.75, so the expected 12.0 proves it stops at the view's end.
  ASSERT_TRUE(parseLeadingDouble(std::string_view(buffer, 3), &value));  // "12."
  EXPECT_DOUBLE_EQ(12.0, value);
  int number = 0;
  // Likewise a one-character view of "12.75" must give 1, not 12.
  ASSERT_TRUE(parseLeadingInt(std::string_view(buffer, 1), &number));
  EXPECT_EQ(1, number);
}

// Shared by the leading-integer and whole-text tables; value only counts when accepted is true.
struct IntCase {
  const char* text;
  bool accepted;
  int value;
};

// Values outside int are refused, not clamped or wrapped: 2147483648 is one past the maximum.
// "1.5" gives 1 because the dot ends the leading digits.
const IntCase kLeadingIntCases[] = {
    {"12", true, 12},
    {"12abc", true, 12},
    {"  -5", true, -5},
    {"+8", true, 8},
    {"2 ", true, 2},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, std::numeric_limits<int>::min()},
    {"2147483648", false, 0},
    {"99999999999", false, 0},
    {"-2147483649", false, 0},
    {"", false, 0},
    {"abc", false, 0},
    {"-", false, 0},
    {"- 5", false, 0},
    {"1.5", true, 1},
};

TEST(ContractNumbers, ReadsLeadingIntegersAsStoiDoes) {
  for (const IntCase& c : kLeadingIntCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    int value = 42;
    EXPECT_EQ(c.accepted, parseLeadingInt(c.text, &value));
    EXPECT_EQ(c.accepted ? c.value : 42, value);
  }
}

// Whole-text reading refuses a plus sign, surrounding spaces, a hexadecimal prefix and any
// trailing character. So "12abc", which the leading reader takes as 12, is refused here, while
// "-0" and leading zeros are still accepted.
const IntCase kWholeIntCases[] = {
    {"0", true, 0},
    {"-0", true, 0},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, std::numeric_limits<int>::min()},
    {"2147483648", false, 0},
    {"+5", false, 0},
    {" 5", false, 0},
    {"5 ", false, 0},
    {"0x10", false, 0},
    {"1.0", false, 0},
    {"-", false, 0},
    {"", false, 0},
    {"12abc", false, 0},
};

TEST(ContractNumbers, ReadsWholeTextIntegersOnly) {
  for (const IntCase& c : kWholeIntCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    int value = 42;
    EXPECT_EQ(c.accepted, parseWholeInt(c.text, &value));
    EXPECT_EQ(c.accepted ? c.value : 42, value);
  }
}

TEST(ContractNumbers, WritesSeventeenSignificantDigitsLikePrintfInTheCLocale) {
  const double values[] = {0.1,
                           1500.5,
                           100.0,
                           0.0,
                           -0.0,
                           -2.5,
                           1e20,
                           1e-7,
                           123456789012345678.0,
                           5e-324,
                           std::numeric_limits<double>::max()};
  for (const double value : values) {
    // printf's %.17g in the C locale, whatever locale the suite runs under.
    std::ostringstream expected;
    expected.imbue(std::locale::classic());
    // With no fixed or scientific flag, precision 17 gives the %g style. Trailing zeros and a bare
    // point are dropped, so 100.0 prints "100".
    expected << std::setprecision(17) << value;
    EXPECT_EQ(expected.str(), formatDouble(value));
  }
  // These literal texts pin the format itself, so the test does not depend only on the stream and
  // formatDouble agreeing. 0.1 needs all 17 digits, while 1500.5 and 100 are shown in their
  // shortest form.
  EXPECT_EQ("0.10000000000000001", formatDouble(0.1));
  EXPECT_EQ("1500.5", formatDouble(1500.5));
  EXPECT_EQ("100", formatDouble(100.0));
}

// Every boolean word list in use, against the words any of them knows and a few none does.
// Each cell: 1 true, 0 false, -1 no boolean (the field is left as it was).
struct BoolWordCase {
  const char* text;
  int contract;
  int checkPackage;
  int markingCode;
};

// "True" and "False" are known only to the marking-code list. The empty text is false for the
// check-package and marking-code lists but no boolean for the contract list. No list trims or
// case-folds, so " true" and "TRUE" are refused by all three.
const BoolWordCase kBoolWordCases[] = {
    {"true", 1, 1, 1},     {"1", 1, 1, 1},       {"True", -1, -1, 1},  {"false", 0, 0, 0},
    {"0", 0, 0, 0},        {"False", -1, -1, 0}, {"", -1, 0, 0},       {"TRUE", -1, -1, -1},
    {"yes", -1, -1, -1},   {" true", -1, -1, -1}, {"true ", -1, -1, -1}, {"01", -1, -1, -1},
    {"FALSE", -1, -1, -1}, {"2", -1, -1, -1},
};

TEST(ContractBooleans, EachWordListTakesItsOwnWordsOnly) {
  using namespace zr24_contracts::xml::support;
  // Each list is paired with a pointer to the BoolWordCase member holding its column, so one loop
  // checks all three lists against the same table.
  const struct {
    const char* name;
    const BoolWords& words;
    int BoolWordCase::*expected;
  } lists[] = {{"contract", kContractBoolWords, &BoolWordCase::contract},
               {"check package", kCheckPackageBoolWords, &BoolWordCase::checkPackage},
               {"marking code", kMarkingCodeBoolWords, &BoolWordCase::markingCode}};
  for (const auto& list : lists) {
    for (const BoolWordCase& c : kBoolWordCases) {
      SCOPED_TRACE(std::string(list.name) + " list, text \"" + c.text + "\"");
      const int expected = c.*list.expected;
      pugi::xml_document doc;
      pugi::xml_node node = doc.append_child("E");
      node.append_attribute("flag").set_value(c.text);
      // Both starting values are tried. A refused word must leave false or true as it was, and an
      // accepted word must overwrite either one.
      for (const bool before : {false, true}) {
        bool value = before;
        EXPECT_EQ(expected >= 0, parseBool(c.text, list.words, &value));
        EXPECT_EQ(expected >= 0 ? expected == 1 : before, value);
        value = before;
        parseBoolAttr(node, "flag", list.words, &value);
        EXPECT_EQ(expected >= 0 ? expected == 1 : before, value);
      }
      std::optional<bool> flag;
      readOptionalBoolAttribute(node, "flag", list.words, &flag);
      EXPECT_EQ(expected >= 0 ? std::optional<bool>(expected == 1) : std::nullopt, flag);
      // An absent attribute is never a word, the empty one included.
      bool untouched = true;
      parseBoolAttr(node, "absent", list.words, &untouched);
      EXPECT_TRUE(untouched);
      // flag still holds the result of the read above, so the expectation repeats it. An absent
      // attribute must leave the optional as it was rather than reset it.
      readOptionalBoolAttribute(node, "absent", list.words, &flag);
      EXPECT_EQ(expected >= 0 ? std::optional<bool>(expected == 1) : std::nullopt, flag);
    }
  }
}

struct LoadCase {
  const char* text;
  zr24_contracts::xml::support::VersionRule version;
  int code;  // 0: loaded
  const char* message;
};

using zr24_contracts::xml::support::VersionRule;

// The root name is tested before the version: "<S version=\"1.0\"/>" fails with 2005 although its
// version is right. Both the root name and the attribute name are case-sensitive. Under the
// contract rule only the exact text "1.0" passes, so "1.00" gets 2002. An empty version counts as
// missing (2003).
const LoadCase kLoadCases[] = {
    {"<R version=\"1.0\"/>", VersionRule::kContract10, 0, ""},
    {"<R/>", VersionRule::kNotChecked, 0, ""},
    {"<R version=\"2.0\"/>", VersionRule::kNotChecked, 0, ""},
    {"", VersionRule::kNotChecked, 2001, "XML input is empty"},
    {"<R>", VersionRule::kContract10, 2001, "XML parse error: Start-end tags mismatch"},
    {"<S version=\"1.0\"/>", VersionRule::kContract10, 2005, "Unexpected XML root element"},
    {"<r version=\"1.0\"/>", VersionRule::kNotChecked, 2005, "Unexpected XML root element"},
    {"<R/>", VersionRule::kContract10, 2003, "Missing required attribute: version"},
    {"<R version=\"\"/>", VersionRule::kContract10, 2003, "Missing required attribute: version"},
    {"<R version=\"1.00\"/>", VersionRule::kContract10, 2002, "Unsupported contract version"},
    {"<R Version=\"1.0\"/>", VersionRule::kContract10, 2003,
     "Missing required attribute: version"},
};

TEST(ContractLoader, TestsTheRootAndOnlyWhenAskedTheVersion) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document doc;
    const zr24_contracts::xml::XmlRootResult loaded =
        zr24_contracts::xml::support::loadRoot(c.text, "R", c.version, doc);
    EXPECT_EQ(c.code == 0, loaded.ok);
    EXPECT_EQ(c.code, loaded.errorCode);
    EXPECT_EQ(c.message, loaded.errorMessage);
    // A failed load must leave the root null, and a successful one must report code 0 with an
    // empty message.
    EXPECT_EQ(c.code == 0, static_cast<bool>(loaded.root));
  }
}

}  // namespace
