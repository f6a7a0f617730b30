/*
 * Computes MD5 over a whole buffer in one call. Each complete 64-byte block goes through
 * transform, and the remaining bytes are padded with 0x80, zeros and the 64-bit bit length into
 * one or two final blocks. transform runs the 64 steps unrolled at compile time by templates that
 * rotate the register roles, so no values move between variables. Each call keeps its own Md5State
 * on the stack, and the 16-byte result is rendered as lower-case hex or padded Base64.
 */
#include "net/md5.h"

#include <cstring>

namespace zr24_net {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sine-derived constants of the 64 steps.
constexpr std::uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Shift amounts per round, four per round, repeated over its 16 steps.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

struct Md5State {
  // RFC 1321's initial register values; every computation starts from them.
  std::uint32_t a = 0x67452301;
  std::uint32_t b = 0xefcdab89;
  std::uint32_t c = 0x98badcfe;
  std::uint32_t d = 0x10325476;
};

inline std::uint32_t rotateLeft(std::uint32_t value, int count) {
  // The counts come only from kShifts (4 to 23), so neither shift is ever by 32, which would be
  // undefined.
  return (value << count) | (value >> (32 - count));
}

inline std::uint32_t loadLe32(const std::uint8_t* bytes) {
  // Assembles the word low byte first, so the result does not depend on the host's byte order.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The four round functions, written in the forms that need the fewest operations.
inline std::uint32_t roundF(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// Same value as (x & z) | (y & ~z), with one operation fewer.
inline std::uint32_t roundG(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t roundH(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t roundI(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

template <int Round>
inline std::uint32_t roundFunction(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // if constexpr keeps only the chosen function in each instantiation; Round 3 falls through to
  // roundI.
  if constexpr (Round == 0) return roundF(x, y, z);
  if constexpr (Round == 1) return roundG(x, y, z);
  if constexpr (Round == 2) return roundH(x, y, z);
  return roundI(x, y, z);
}

// Message word used by step i: the permutations of RFC 1321 for the four rounds.
constexpr int messageIndex(int step) {
  // Example: step 17 is round 1 with i 1, so it uses word (1 + 5 * 1) % 16 = 6.
  const int round = step / 16;
  const int i = step % 16;
  if (round == 0) return i;
  if (round == 1) return (1 + 5 * i) % 16;
  if (round == 2) return (5 + 3 * i) % 16;
  return (7 * i) % 16;
}

// One step, with the registers rotated by the template position so that the whole block
// unrolls into straight-line code without moving values between variables.
template <int Step>
inline void md5Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                    const std::uint32_t* words) {
  constexpr int kRound = Step / 16;
  // The round is fixed at compile time from Step, so the function, word index, table constant and
  // shift all fold to constants.
  a += roundFunction<kRound>(b, c, d) + words[messageIndex(Step)] + kSineTable[Step];
  a = rotateLeft(a, kShifts[kRound][Step % 4]) + b;
}

template <int Step>
inline void md5Steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                     const std::uint32_t* words) {
  // Each level runs four steps with the registers passed as (a,b,c,d), (d,a,b,c), (c,d,a,b),
  // (b,c,d,a), which brings the roles back to their start; the recursion stops after 16 levels, at
  // step 64.
  if constexpr (Step < 64) {
    md5Step<Step>(a, b, c, d, words);
    md5Step<Step + 1>(d, a, b, c, words);
    md5Step<Step + 2>(c, d, a, b, words);
    md5Step<Step + 3>(b, c, d, a, words);
    md5Steps<Step + 4>(a, b, c, d, words);
  }
}

void transform(Md5State& state, const std::uint8_t* block) {
  std::uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = loadLe32(block + 4 * i);
  }
  std::uint32_t a = state.a;
  std::uint32_t b = state.b;
  std::uint32_t c = state.c;
  std::uint32_t d = state.d;
  // The steps work on copies; adding them back into the state afterwards chains this block to the
  // ones before it.
  md5Steps<0>(a, b, c, d, words);
  state.a += a;
  state.b += b;
  state.c += c;
  state.d += d;
}

void storeLe32(std::uint32_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

Md5Digest computeMd5(const std::uint8_t* data, std::size_t size) {
  Md5State state;
  std::size_t offset = 0;
  // offset never passes size, so the unsigned difference cannot wrap; an empty buffer skips the
  // loop.
  for (; size - offset >= 64; offset += 64) {
    transform(state, data + offset);
  }
  const std::size_t rest = size - offset;
  // Zeroed up front, so the padding zeros and the unused bytes of a second block need no extra
  // writes.
  std::uint8_t tail[128] = {};
  if (rest > 0) {
    std::memcpy(tail, data + offset, rest);
  }
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit after the data: rest 55 still fits one block (55
  // + 1 + 8 = 64), while 56 or more needs a second block; e.g. a 60-byte input puts 0x80 at 60 and
  // the length at bytes 120 to 127.
  const std::size_t tailSize = rest < 56 ? 64 : 128;
  // The length in bits, stored low byte first below; the multiply keeps only the low 64 bits, as
  // MD5 specifies.
  const std::uint64_t bitLength = static_cast<std::uint64_t>(size) * 8U;
  for (int i = 0; i < 8; ++i) {
    tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
  }
  transform(state, tail);
  if (tailSize == 128) {
    transform(state, tail + 64);
  }
  Md5Digest digest{};
  storeLe32(state.a, digest.data());
  storeLe32(state.b, digest.data() + 4);
  storeLe32(state.c, digest.data() + 8);
  storeLe32(state.d, digest.data() + 12);
  return digest;
}

std::string digestToHex(const Md5Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  // High nibble first: byte 0xA5 becomes "a5".
  for (const std::uint8_t byte : digest) {
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0x0F]);
  }
  return hex;
}

std::string digestToBase64(const Md5Digest& digest) {
  std::string text;
  text.reserve(24);
  std::size_t i = 0;
  // Five full 3-byte groups cover bytes 0 to 14 and give 20 characters; i ends at 15.
  for (; i + 3 <= digest.size(); i += 3) {
    const std::uint32_t group = (static_cast<std::uint32_t>(digest[i]) << 16) |
                                (static_cast<std::uint32_t>(digest[i + 1]) << 8) | digest[i + 2];
    text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
    text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
    text.push_back(kBase64Alphabet[group & 0x3F]);
  }
  // 16 bytes leave one byte: two characters and two padding signs.
  const std::uint32_t last = digest[i];
  text.push_back(kBase64Alphabet[(last >> 2) & 0x3F]);
  // The last byte's low two bits become the top of the second character; its lower four bits are
  // zero fill.
  text.push_back(kBase64Alphabet[(last << 4) & 0x3F]);
  text += "==";
  return text;
}

const std::uint8_t* bytesOf(std::string_view data) {
  // Views the same bytes without copying, so a string and a vector with equal contents give equal
  // digests.
  return reinterpret_cast<const std::uint8_t*>(data.data());
}

}  // namespace

Md5Digest md5Digest(std::string_view data) { return computeMd5(bytesOf(data), data.size()); }
Md5Digest md5Digest(const std::vector<std::uint8_t>& data) { return computeMd5(data.data(), data.size()); }
std::string md5Hex(std::string_view data) { return digestToHex(md5Digest(data)); }
std::string md5Hex(const std::vector<std::uint8_t>& data) { return digestToHex(md5Digest(data)); }
std::string md5Base64(std::string_view data) { return digestToBase64(md5Digest(data)); }
std::string md5Base64(const std::vector<std::uint8_t>& data) { return digestToBase64(md5Digest(data)); }

}  // namespace zr24_net
