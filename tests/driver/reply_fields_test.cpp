#include "driver/reply_fields.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;
namespace reply = zr24_driver::reply;

// The field separator, the ASCII FS byte 0x1C, as a one-character string so it can be joined with
// +.
const std::string kFs(1, '\x1C');

struct SplitCase {
  std::string data;
  std::optional<std::string> echo;
  Fields fields;
};

TEST(ReplyFields, SplitsAtEverySeparatorAndDropsOnlyAnExactEcho) {
  // An empty reply is one empty field, and a trailing separator adds a trailing empty field, so
  // "a", FS, FS, "b", FS gives four fields. The echo is dropped only when the first field equals
  // it byte for byte, and that can leave no field at all.
  const SplitCase cases[] = {
      {"", std::nullopt, {""}},
      {"abc", std::nullopt, {"abc"}},
      {kFs, std::nullopt, {"", ""}},
      {"a" + kFs + kFs + "b" + kFs, std::nullopt, {"a", "", "b", ""}},
      {"23" + kFs + "5" + kFs, std::string("23"), {"5", ""}},
      {"23" + kFs + "5", std::nullopt, {"23", "5"}},             // no echo asked for
      {"023" + kFs + "5", std::string("23"), {"023", "5"}},      // not byte-equal
      {"23 " + kFs + "5", std::string("23"), {"23 ", "5"}},
      {"23", std::string("23"), {}},                             // nothing left after the echo
      {"", std::string(""), {}},  // an empty echo matches an empty field
      {"665.4.35", std::string("70"), {"665.4.35"}},             // register without the echo
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.data);
    const std::optional<std::string_view> echo =
        c.echo ? std::optional<std::string_view>(*c.echo) : std::nullopt;
    EXPECT_EQ(c.fields, reply::fieldsFromResponse(c.data, echo));
    EXPECT_EQ(c.fields.empty() ? std::string() : c.fields.front(),
              reply::firstReplyField(c.data, echo));
    // Without an echo, splitFs must agree with fieldsFromResponse.
    if (!c.echo) {
      EXPECT_EQ(c.fields, reply::splitFs(c.data));
    }
  }
}

TEST(ReplyFields, DropsEverythingUpToTheFirstSeparator) {
  // Unlike the split, this drops whatever stands before the first separator, echo or not; a reply
  // with no separator, such as "48", comes back whole.
  EXPECT_EQ("2", reply::dropRequestEchoIfPresent("7" + kFs + "2"));
  EXPECT_EQ("2" + kFs + "x", reply::dropRequestEchoIfPresent("anything" + kFs + "2" + kFs + "x"));
  EXPECT_EQ("", reply::dropRequestEchoIfPresent("7" + kFs));
  EXPECT_EQ("48", reply::dropRequestEchoIfPresent("48"));
  EXPECT_EQ("", reply::dropRequestEchoIfPresent(""));
}

struct IntCase {
  const char* text;
  bool ok;
  int value;
};

TEST(ReplyFields, ToIntTakesOnlyAWholeDecimalInt32) {
  // Only an optional "-" followed by ASCII digits within the int32 range passes. A plus sign,
  // spaces, hex, a decimal point, empty text and out-of-range values such as 2147483648 all fail.
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"0042", true, 42},
      {"-17", true, -17},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1a", false, 0},
      {"0x10", false, 0},
      {"1.0", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"١", false, 0},  // a non-ASCII digit
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    int value = 777;
    EXPECT_EQ(c.ok, reply::toInt(c.text, &value));
    EXPECT_EQ(c.ok ? c.value : 777, value);  // untouched on failure
  }
}

// The texts toDouble must read exactly as strtod does in the "C" locale.
const char* const kDoubleTexts[] = {
    "0",        "1.5",       "-1.5",      "+2.25",      "  \t\n3.75xyz", "150.50",
    "1e3",      "1E-2",      "1e",        "1e+",        ".5",            "5.",
    "-.5e1",    "0x1A",      "0x1.8p1",   "0x",         "-0x",           "0xg",
    "inf",      "-Infinity", "nan",       "NaN(123)",   "infinit",       "1,5",
    "12 34",    "1e308",     "1e309",     "-1e309",     "1e-300",        "1e-310",
    "1e-400",   "4.9e-324",  "0e-400",    "0.0",        "",              " ",
    "abc",      ".",         "-",         "+-1",        "--1",           "- 1",
    "1.5\x1C" "2", "\v\f\r7",
};

TEST(ReplyFields, ToDoubleReadsAsStrtodInTheCLocale) {
  // The numeric locale is saved, forced to "C" for the comparison and put back at the end, since
  // strtod's decimal point follows it.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "C"));
  for (const char* text : kDoubleTexts) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    const double sentinel = 777.25;
    // The outside judge: the C library's own reader, with its range report.
    char* end = nullptr;
    errno = 0;
    const double judged = std::strtod(text, &end);
    const bool judgedRead = end != text && errno != ERANGE;
    double value = sentinel;
    reply::toDouble(text, &value);
    if (!judgedRead) {
      EXPECT_EQ(sentinel, value);
    } else if (std::isnan(judged)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(judged, value);
      // The sign bit is compared too, because -0.0 equals 0.0 under EXPECT_EQ.
      EXPECT_EQ(std::signbit(judged), std::signbit(value));
    }
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Switches both the C locale and the C++ global locale to ru_RU.UTF-8 and skips when that locale
// is not installed; TearDown restores both saved locales.
class RussianLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    savedC_ = std::setlocale(LC_ALL, nullptr);
    savedCpp_ = std::locale();
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) GTEST_SKIP() << "ru_RU.UTF-8 missing";
    std::locale::global(std::locale("ru_RU.UTF-8"));
  }
  void TearDown() override {
    std::setlocale(LC_ALL, savedC_.c_str());
    std::locale::global(savedCpp_);
  }
  std::string savedC_;
  std::locale savedCpp_;
};

TEST_F(RussianLocale, ReplyNumbersKeepTheDecimalPoint) {
  // Under this locale strtod itself stops at the ".": the reader must not.
  ASSERT_EQ(1.0, std::strtod("1.5", nullptr)) << "the locale does not use a decimal comma";
  double value = 0.0;
  reply::toDouble("150.50", &value);
  EXPECT_EQ(150.5, value);
  reply::toDouble("-0.25e1", &value);
  EXPECT_EQ(-2.5, value);
  reply::toDouble("1,5", &value);  // the comma is no decimal separator on the wire
  EXPECT_EQ(1.0, value);
  int number = 0;
  // The int32 minimum must parse the same under this locale.
  EXPECT_TRUE(reply::toInt("-2147483648", &number));
  EXPECT_EQ(std::numeric_limits<int>::min(), number);
}

TEST(ReplyFields, ExtractsBothFfdVersionsOfTheFiscalStorageReply) {
  struct Case {
    std::string reply;
    const char* fn;
    const char* kkt;
  };
  // A present echo "14" is dropped; a reply too short for a version field leaves that version
  // empty.
  const Case cases[] = {
      {"14" + kFs + "x" + kFs + "y" + kFs + "4" + kFs + "z" + kFs + "2", "1.2", "1.0.5"},
      {"x" + kFs + "y" + kFs + "2" + kFs + "z" + kFs + "FFD 1.05", "1.0", "1.0.5"},  // no echo
      {"14" + kFs + "x" + kFs + "y" + kFs + "1.2" + kFs + "z", "1.2", ""},  // only 4 fields
      {"14" + kFs + "x" + kFs + "y", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(c.fn, reply::extractFfdVersionFn(c.reply));
    EXPECT_EQ(c.kkt, reply::extractFfdVersionKkt(c.reply));
  }
}

}  // namespace
