// Field texts of the typed values and the readers of reply fields.
#include <gtest/gtest.h>

#include <limits>

#include "protocol/zr24_protocol.h"

namespace zr24_protocol {
namespace {

// Builds a date in std::tm terms, where months count from 0 and years from 1900: dateOf(5, 3,
// 2024) sets tm_mon 2 and tm_year 124, and every time field stays 0.
std::tm dateOf(int day, int month, int year) {
  std::tm value{};
  value.tm_mday = day;
  value.tm_mon = month - 1;
  value.tm_year = year - 1900;
  return value;
}

// The output starts as "stale" so that a conversion reporting success without writing anything
// fails the comparison.
std::string textOf(const TypedParam& param) {
  std::string out = "stale";
  EXPECT_TRUE(toStringParam(param, &out));
  return out;
}

struct FieldCase {
  const char* name;
  TypedParam param;
  const char* text;
};

TEST(Zr24TypedFields, WritesEachAlternativeByItsRule) {
  std::tm time{};
  time.tm_hour = 9;
  time.tm_min = 5;
  time.tm_sec = 7;
  std::tm yearOnly{};
  yearOnly.tm_year = 124;
  // Dates are written as day, month and year, with two year digits or, for Zr24Date8, four: 5
  // March 2024 gives "050324" and "05032024". An unset date writes nothing while an unset time
  // writes "000000". A set date with day and month 0 still writes its zeros, so an empty text
  // comes from the unset state, not from zero fields.
  const FieldCase cases[] = {
      {"true", true, "1"},
      {"false", false, "0"},
      {"int", -5, "-5"},
      {"int min", std::numeric_limits<int>::min(), "-2147483648"},
      {"long", std::int64_t{-9223372036854775807LL - 1}, "-9223372036854775808"},
      {"unsigned", 4294967295U, "4294967295"},
      {"unsigned long max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {"string unchanged", std::string("a\x80 b"), "a\x80 b"},
      {"date", Zr24Date{dateOf(5, 3, 2024)}, "050324"},
      {"date8", Zr24Date8{dateOf(5, 3, 2024)}, "05032024"},
      {"unset date", Zr24Date{}, ""},
      {"unset date8", Zr24Date8{}, ""},
      {"day and month 0 with a year", Zr24Date{yearOnly}, "000124"},
      {"time", Zr24Time{time}, "090507"},
      {"unset time", Zr24Time{}, "000000"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, textOf(c.param));
  }
}

TEST(Zr24TypedFields, WritesDoublesWithFifteenSignificantDigits) {
  // The expected texts follow printf's %.15g. 2/3 rounds at 15 digits, 0.1 + 0.2 rounds back to
  // "0.3" and trailing zeros drop. The exponent form starts at 1e+15 and below 1e-4.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},       {100.0, "100"},       {0.1, "0.1"},
      {2.0 / 3, "0.666666666666667"}, {1e15, "1e+15"}, {1e16, "1e+16"},
      {0.00001, "1e-05"}, {1234.5, "1234.5"},   {0.0, "0"},
      {12345678.9, "12345678.9"}, {-0.5, "-0.5"}, {123456789012345678.0, "1.23456789012346e+17"},
      {0.1 + 0.2, "0.3"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text, textOf(value));
  }
}

TEST(Zr24TypedFields, WritesTimePointsInLocalTime) {
  std::tm local = dateOf(25, 6, 2024);
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // With tm_isdst -1, mktime settles daylight saving itself. The added 999 ms are dropped, not
  // rounded, so the seconds stay 07 in the ddmmyyhhmmss text.
  const Zr24TimePoint point =
      Zr24TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(999);
  EXPECT_EQ("250624140307", textOf(point));
}

TEST(Zr24ReplyReaders, StrictIntegerReader) {
  // Leading zeros pass, and a minus is the only sign accepted. Blanks, a plus, trailing text and
  // values past int's range are refused, and a refused text leaves the output at 99.
  const std::pair<const char*, int> good[] = {
      {"042", 42}, {"-7", -7}, {"-2147483648", std::numeric_limits<int>::min()}, {"0", 0}};
  for (const auto& [text, expected] : good) {
    SCOPED_TRACE(text);
    int value = 99;
    EXPECT_TRUE(parseIntFieldStrict(text, &value));
    EXPECT_EQ(expected, value);
  }
  for (const char* text : {"", "-", "+5", " 5", "5a", "5 ", "2147483648", "--1"}) {
    SCOPED_TRACE(text);
    int value = 99;
    EXPECT_FALSE(parseIntFieldStrict(text, &value));
    EXPECT_EQ(99, value);
  }
  EXPECT_FALSE(parseIntFieldStrict("1", nullptr));
}

TEST(Zr24ReplyReaders, LenientIntegerReader) {
  // The lenient reader skips leading blanks, accepts a plus and stops at the first non-digit. With
  // no digits, or with a value out of range, the output keeps its 99.
  const std::pair<const char*, int> cases[] = {
      {" 12abc", 12}, {"+5", 5}, {"\t-3 rest", -3}, {"abc", 99}, {"", 99},
      {"2147483648", 99}, {"-2147483648", std::numeric_limits<int>::min()},
      {"99999999999999999999", 99},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    int value = 99;
    parseIntFieldLenient(text, &value);
    EXPECT_EQ(expected, value);
  }
}

TEST(Zr24ReplyReaders, ReadsDdmmyyDates) {
  std::tm value{};
  value.tm_hour = 11;
  EXPECT_FALSE(parseZr24DateDdmmyy("31129", &value));
  EXPECT_FALSE(parseZr24DateDdmmyy("31AB99", &value));
  EXPECT_EQ(0, value.tm_mday);
  // Year 99 becomes 2099, hence tm_year 199, and tm_mon 11 is December. The trailing "12" changes
  // none of the checked fields.
  ASSERT_TRUE(parseZr24DateDdmmyy("31129912", &value));
  EXPECT_EQ(31, value.tm_mday);
  EXPECT_EQ(11, value.tm_mon);
  EXPECT_EQ(199, value.tm_year);
  EXPECT_EQ(11, value.tm_hour);  // only the date fields are set
}

TEST(Zr24ReplyReaders, SplitsReplyData) {
  using Fields = std::vector<std::string>;
  // Splitting on the 0x1C separator keeps empty fields, so an empty text is one empty field and a
  // trailing separator adds another.
  EXPECT_EQ(Fields{""}, splitZr24Fields(""));
  EXPECT_EQ((Fields{"a", ""}), splitZr24Fields("a\x1C"));
  EXPECT_EQ((Fields{"", "b", "c"}), splitZr24Fields("\x1C" "b\x1C" "c"));
  EXPECT_EQ("ab", zr24FirstField("ab\x1C" "cd\x1C" "ef"));
  EXPECT_EQ("abc", zr24FirstField("abc"));
  // Everything up to and including the first separator is dropped; a text without one is returned
  // whole.
  EXPECT_EQ("cd\x1C" "ef", zr24DataAfterRequestEcho("ab\x1C" "cd\x1C" "ef"));
  EXPECT_EQ("abc", zr24DataAfterRequestEcho("abc"));
}

}  // namespace
}  // namespace zr24_protocol
