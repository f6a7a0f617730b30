// The INN check digits and the registration-number check value.
#include "driver/fiscal_validation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zr24_driver::fiscal {
namespace {

// Minimum byte length of a sender e-mail; together with the single "@" rule this is the whole
// e-mail check.
constexpr std::size_t kMinEmailBytes = 5;
// The registration number is handled as exactly 16 digits: the first 10 are the ordinal part and
// the last 6 the check value.
constexpr std::size_t kRegNumberDigits = 16;
constexpr std::size_t kOrdinalDigits = 10;
// The check string: ordinal, INN and serial number, each right-aligned in a field of zeros.
constexpr std::size_t kInnFieldWidth = 12;
constexpr std::size_t kSerialFieldWidth = 20;
// 10 + 12 + 20 = 42 characters, all '0' before the three fields are written, so unused field
// positions read as leading zeros.
constexpr std::size_t kCheckStringLength = kOrdinalDigits + kInnFieldWidth + kSerialFieldWidth;

// Each array has exactly as many weights as the digits it covers, and checkDigit reads exactly
// that many digits, so the caller must check the length first.
constexpr std::array<int, 9> kInn10Weights = {2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 10> kInn12FirstWeights = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 11> kInn12SecondWeights = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

// Keeps ASCII digits in their order and drops everything else; input without digits gives an empty
// string, which no length test below accepts.
std::string extractDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

// The weighted sum of the leading digits mod 11, where 10 counts as 0.
template <std::size_t N>
int checkDigit(const std::string& digits, const std::array<int, N>& weights) {
  // Example: digits "1000000002" with the ten-digit weights give 2*1 = 2, remainder 2, which
  // equals the last digit, so the INN passes.
  int sum = 0;
  for (std::size_t i = 0; i < N; ++i) sum += weights[i] * (digits[i] - '0');
  const int remainder = sum % 11;
  return remainder == 10 ? 0 : remainder;
}

// Bitwise CRC, most significant bit first, polynomial 0x1021, start value 0 and no final XOR.
std::uint16_t crc16Xmodem(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (char c : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(c) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000U) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021U)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Writes `value` right-aligned into the field [begin, begin + width) of `target`. A value
// longer than its field keeps its rightmost characters, so it never reaches another field.
void placeRightAligned(std::string* target, std::size_t begin, std::size_t width,
                       std::string_view value) {
  // Example: "12345" in a field of width 3 becomes "345"; "12" in width 3 is written at begin + 1,
  // leaving one '0' before it.
  if (value.size() > width) value.remove_prefix(value.size() - width);
  target->replace(begin + width - value.size(), value.size(), value);
}

}  // namespace

bool validateSenderEmail(std::string_view email) {
  if (email.size() < kMinEmailBytes) return false;
  return std::count(email.begin(), email.end(), '@') == 1;
}

bool validateInn(std::string_view inn) {
  const std::string digits = extractDigits(inn);
  if (digits.size() == 10) return checkDigit(digits, kInn10Weights) == digits[9] - '0';
  if (digits.size() == 12) {
    // The second weight set covers eleven digits, so it includes the first check digit.
    return checkDigit(digits, kInn12FirstWeights) == digits[10] - '0' &&
           checkDigit(digits, kInn12SecondWeights) == digits[11] - '0';
  }
  return false;
}

bool validateKktRegNumber(std::string_view serialNumber, std::string_view inn,
                          std::string_view registrationNumber) {
  // A valid INN has 10 or 12 digits, so it always fits the 12-wide field; a ten-digit INN gets two
  // leading zeros.
  if (!validateInn(inn)) return false;
  std::string number = extractDigits(registrationNumber);
  // Example: "123" becomes "0000000000000123" with ordinal "0000000000"; twenty digits keep only
  // their first 16.
  if (number.size() > kRegNumberDigits) number.resize(kRegNumberDigits);
  number.insert(0, kRegNumberDigits - number.size(), '0');
  const std::string ordinal = number.substr(0, kOrdinalDigits);

  std::string serial;
  for (char c : serialNumber) {
    // Only blanks and NULs are removed; letters and other characters stay, and a serial longer
    // than 20 keeps its last 20.
    if (c != ' ' && c != '\0') serial.push_back(c);
  }
  std::string checkString(kCheckStringLength, '0');
  placeRightAligned(&checkString, 0, kOrdinalDigits, ordinal);
  placeRightAligned(&checkString, kOrdinalDigits, kInnFieldWidth, extractDigits(inn));
  placeRightAligned(&checkString, kOrdinalDigits + kInnFieldWidth, kSerialFieldWidth, serial);

  // A 16-bit CRC is at most 65535, so six zero-padded digits and the terminator fit in 8 bytes; a
  // CRC of 4660 prints as "004660".
  char checkValue[8];
  std::snprintf(checkValue, sizeof checkValue, "%06u",
                static_cast<unsigned>(crc16Xmodem(checkString)));
  return number == ordinal + checkValue;
}

}  // namespace zr24_driver::fiscal
