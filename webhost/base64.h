// Base64 (standard alphabet, "=" padding) as the host writes binary values for the browser:
// lines of 64 characters separated by CR LF. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace zr24_webhost {

// One line when the encoding has at most 64 characters; otherwise 64-character lines with
// CR LF between them and nothing after the last one.
std::string base64Encode(const unsigned char* bytes, std::size_t count);

// Skips CR and LF. Stops at the end or at the first character outside the alphabet and
// "=": the bytes so far when a whole number of 4-character groups was read, else nothing.
// "=" first in a group ends with the bytes so far; misplaced padding gives nothing.
std::string base64Decode(const char* text, std::size_t length);

}  // namespace zr24_webhost
