// Table-driven CP866 conversion of the Linux and Android builds.
#include "protocol/zr24_cp866.h"

#include <array>
#include <cstdint>

namespace zr24_protocol {
namespace {

// The characters of the bytes 0x80..0xFF of code page 866 (entry i is byte 0x80 + i).
constexpr std::array<std::uint16_t, 128> kCp866Table = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xE8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // 0xF8
};

constexpr char kUnmappable = '?';

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// CP866 bytes of the code points of the Basic Multilingual Plane ('?' where the code page
// has none), built once from the table so that every character costs one lookup.
using ReverseTable = std::array<char, 0x10000>;

const ReverseTable& reverseTable() {
  static const ReverseTable table = [] {
    ReverseTable reverse;
    reverse.fill(kUnmappable);
    for (std::size_t i = 0; i < kCp866Table.size(); ++i) {
      reverse[kCp866Table[i]] = static_cast<char>(0x80 + i);
    }
    return reverse;
  }();
  return table;
}

// Decodes the sequence at `pos`; *length is its byte count. False for a byte that starts
// no complete sequence (the caller then writes '?' and moves on by one byte).
bool decodeUtf8At(std::string_view text, std::size_t pos, std::uint32_t* codePoint,
                  std::size_t* length) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byteAt(0);
  std::size_t count = 0;
  std::uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    value = lead & 0x07;
  } else {
    return false;
  }
  if (text.size() - pos < count) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (!isContinuation(byteAt(i))) return false;
    value = (value << 6) | (byteAt(i) & 0x3F);
  }
  *codePoint = value;
  *length = count;
  return true;
}

}  // namespace

std::string utf8ToCp866(std::string_view utf8) {
  const ReverseTable& reverse = reverseTable();
  std::string out(utf8.size(), '\0');  // never longer than its UTF-8 form
  char* next = out.data();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const unsigned char byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      *next++ = static_cast<char>(byte);
      ++pos;
      continue;
    }
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    if (!decodeUtf8At(utf8, pos, &codePoint, &length)) {
      *next++ = kUnmappable;
      ++pos;
      continue;
    }
    // Overlong forms decode to their ASCII value; the engine refuses the control bytes
    // among them when they reach a command field.
    if (codePoint <= 0x7F) {
      *next++ = static_cast<char>(codePoint);
    } else {
      *next++ = codePoint < reverse.size() ? reverse[codePoint] : kUnmappable;
    }
    pos += length;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

std::string cp866ToUtf8(std::string_view cp866) {
  std::string out(cp866.size() * 3, '\0');  // every table entry fits in three bytes
  char* next = out.data();
  for (const char c : cp866) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      *next++ = c;
      continue;
    }
    const std::uint32_t cp = kCp866Table[byte - 0x80];
    if (cp < 0x800) {
      *next++ = static_cast<char>(0xC0 | (cp >> 6));
      *next++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *next++ = static_cast<char>(0xE0 | (cp >> 12));
      *next++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *next++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace zr24_protocol
