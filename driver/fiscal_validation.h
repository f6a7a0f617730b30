// Checks of the identity data of a fiscal-storage registration, made before anything is sent
// to the register: the sender e-mail, the organisation's INN (its check digits) and the
// register's registration number (its check value over the INN and the serial number).
// Pure functions: no state, no logging, no exceptions; safe from any thread. Each answers
// true or false and leaves the error code and text to its caller.
#pragma once

#include <string_view>

namespace zr24_driver::fiscal {

// True when the text has at least 5 bytes and exactly one "@"; nothing else is examined.
bool validateSenderEmail(std::string_view email);

// True when the digits of the text (every other character ignored) form a 10-digit INN with
// a matching check digit or a 12-digit INN with both check digits matching.
bool validateInn(std::string_view inn);

// True when the INN is valid and the last six digits of the registration number are the
// CRC-16/XMODEM of its ordinal part (first ten digits), the INN's digits and the serial number
// (blanks and NULs removed), written in decimal with six digits. The registration number's
// digits are taken with zeros put in front up to 16, or cut to their first 16.
bool validateKktRegNumber(std::string_view serialNumber, std::string_view inn,
                          std::string_view registrationNumber);

}  // namespace zr24_driver::fiscal
