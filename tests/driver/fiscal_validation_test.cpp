// The registration validators against vectors computed apart from the code (the INN check
// digits by hand, the registration numbers by a CRC-16/XMODEM written in Python).
#include "driver/fiscal_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using zr24_driver::fiscal::validateInn;
using zr24_driver::fiscal::validateKktRegNumber;
using zr24_driver::fiscal::validateSenderEmail;

struct TextCase {
  const char* text;
  bool valid;
};

TEST(FiscalValidation, SenderEmailNeedsFiveBytesAndOneAtSign) {
  const TextCase cases[] = {
      {"a@b.c", true},
      {"a@bc", false},
      {"", false},
      {"@@@@@", false},
      {"shop@example.ru", true},
      {"a@b@example.ru", false},
      {"noatsign.example.ru", false},
      {"@xxxx", true},  // nothing else is examined
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.valid, validateSenderEmail(c.text));
  }
}

TEST(FiscalValidation, InnCheckDigits) {
  const TextCase cases[] = {
      {"1234567894", true},     {"1234567895", false},  // last digit differs from the check digit
      {"1234-567 894", true},                           // judged on its digits alone
      {"INN 1234567894", true}, {"123456789047", true},
      {"123456789048", false},                           // second check digit wrong
      {"123456789147", false},                           // first check digit wrong
      {"1234 5678 9047", true}, {"12345678904", false},  // 11 digits
      {"1234567894123", false},                          // 13 digits
      {"123456789", false},     {"", false},
      {"abcdefghij", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.valid, validateInn(c.text));
  }
}

// A check sum that leaves 10 after mod 11 requires the check digit 0: 2*5 = 10.
TEST(FiscalValidation, InnRemainderTenMeansCheckDigitZero) {
  EXPECT_TRUE(validateInn("5000000000"));
  EXPECT_FALSE(validateInn("5000000001"));
}

struct RegNumberCase {
  const char* name;
  std::string_view serial;
  std::string_view inn;
  std::string_view registrationNumber;
  bool valid;
};

using namespace std::string_view_literals;

TEST(FiscalValidation, RegistrationNumberCarriesTheCheckValue) {
  const RegNumberCase cases[] = {
      {"vector", "0123456789", "1234567894", "0000000001050079", true},
      {"short number padded with zeros", "0123456789", "1234567894", "1050079", true},
      {"separators in the number", "0123456789", "1234567894", "0000000001-050079", true},
      {"check value off by one", "0123456789", "1234567894", "0000000001050078", false},
      {"longer number compared on its first 16 digits", "0123456789", "1234567894",
       "000000000105007912", true},
      {"blanks in the serial do not count", "01234 56789 ", "1234567894", "0000000001050079", true},
      {"NUL in the serial does not count", "0123456789\0"sv, "1234567894", "0000000001050079",
       true},
      {"12-digit INN, letters in the serial", "ZR24EMU01", "123456789047", "0000012345031444",
       true},
      {"invalid INN refuses a right number", "0123456789", "1234567895", "0000000001050079", false},
      {"11-digit INN", "0123456789", "12345678941", "0000000001050079", false},
      {"empty INN", "0123456789", "", "0000000001050079", false},
  };
  for (const RegNumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, validateKktRegNumber(c.serial, c.inn, c.registrationNumber));
  }
}

// A serial longer than its 20 places keeps its last 20 characters; the INN and the ordinal
// part are not overwritten (the same check value as the serial's last 20 characters alone).
TEST(FiscalValidation, OverlongSerialStaysInsideItsField) {
  EXPECT_TRUE(validateKktRegNumber("GHIJKLMNOPQRSTUVWXYZ", "1234567894", "0000000001008100"));
  EXPECT_TRUE(validateKktRegNumber("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "1234567894", "0000000001008100"));
}

}  // namespace
