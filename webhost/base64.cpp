/*
 * Encodes bytes as Base64 text and decodes that text back. base64Encode builds the whole text
 * first and only then splits it into lines. base64Decode collects characters one by one into
 * 4-character groups and treats the end of the input like a foreign character.
 */
#include "webhost/base64.h"

#include <cstdint>

namespace zr24_webhost {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 64;

int alphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(const unsigned char* bytes, std::size_t count) {
  std::string plain;
  plain.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole 3-byte groups map to four characters; "Man" (0x4D 0x61 0x6E) becomes "TWFu".
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    plain += kAlphabet[(group >> 18) & 63];
    plain += kAlphabet[(group >> 12) & 63];
    plain += kAlphabet[(group >> 6) & 63];
    plain += kAlphabet[group & 63];
  }
  // One or two leftover bytes are padded to a full group with "=": "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (count - i == 1) {
    const std::uint32_t group = bytes[i] << 16;
    plain += kAlphabet[(group >> 18) & 63];
    plain += kAlphabet[(group >> 12) & 63];
    plain += "==";
  } else if (count - i == 2) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    plain += kAlphabet[(group >> 18) & 63];
    plain += kAlphabet[(group >> 12) & 63];
    plain += kAlphabet[(group >> 6) & 63];
    plain += '=';
  }
  // 48 bytes give exactly 64 characters and stay one line; 49 bytes give 68, split as 64, CR LF,
  // 4.
  if (plain.size() <= kLineLength) return plain;
  std::string lines;
  lines.reserve(plain.size() + plain.size() / kLineLength * 2);
  for (std::size_t at = 0; at < plain.size(); at += kLineLength) {
    if (at != 0) lines += "\r\n";
    lines.append(plain, at, kLineLength);
  }
  return lines;
}

std::string base64Decode(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  int group[4];
  int counted = 0;  // characters of the current group
  int padding = 0;
  for (std::size_t i = 0;; ++i) {
    // Past the end, c is NUL and value is -1, so the end leaves through the same check as a
    // foreign character.
    const char c = i < length ? text[i] : '\0';
    if (i < length && (c == '\r' || c == '\n')) continue;
    const bool isPad = i < length && c == '=';
    const int value = i < length ? alphabetIndex(c) : -1;
    if (!isPad && value < 0) {
      // End of the text or a foreign character.
      return counted == 0 ? out : std::string();
    }
    if (isPad) {
      // "=" at the start of a group ends decoding with the bytes so far; after a single character
      // it is invalid, since one character holds only 6 bits.
      if (counted == 0) return out;
      if (counted == 1) return {};
      ++padding;
      group[counted++] = 0;
    } else {
      if (padding > 0) return {};  // "=" third, then a character of the alphabet
      group[counted++] = value;
    }
    // One "=" writes two bytes and two write one; "TWE=" gives 19, 22, 4, 0 and the bytes "Ma".
    if (counted == 4) {
      const std::uint32_t bits =
          (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | static_cast<std::uint32_t>(group[3]);
      out += static_cast<char>((bits >> 16) & 0xFF);
      if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
      if (padding < 1) out += static_cast<char>(bits & 0xFF);
      counted = 0;
      // A padded group ends decoding, so anything after it, even more groups, is ignored.
      if (padding > 0) return out;  // text after padding is not read
      padding = 0;
    }
  }
}

}  // namespace zr24_webhost
