// Conversion between the driver's UTF-8 texts and code page 866, the single-byte Cyrillic
// code page of the ZR24 wire. Stateless and thread-safe; neither direction fails.
#pragma once

#include <string>
#include <string_view>

namespace zr24_protocol {

// One CP866 byte per decoded character; characters the code page lacks and malformed
// UTF-8 bytes become "?" (a broken sequence is examined again from its second byte).
std::string utf8ToCp866(std::string_view utf8);
// Every byte maps to one character: ASCII unchanged, 0x80..0xFF to two or three UTF-8 bytes.
std::string cp866ToUtf8(std::string_view cp866);

}  // namespace zr24_protocol
