#include "net/crc32.h"

#include <array>

namespace zr24_net {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
// Five braids of 8-byte words: five independent CRCs run side by side over interleaved
// words and are folded together at the end, so the table lookups of one word do not wait
// for those of the previous one.
constexpr std::size_t kBraids = 5;
constexpr std::size_t kWordBytes = 8;

using ByteTable = std::array<std::uint32_t, 256>;
using BraidTables = std::array<ByteTable, kWordBytes>;

constexpr ByteTable makeByteTable() {
  ByteTable table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    }
    table[i] = crc;
  }
  return table;
}

// a(x) * b(x) modulo the CRC polynomial, in the reflected bit order.
constexpr std::uint32_t multiplyModPolynomial(std::uint32_t a, std::uint32_t b) {
  std::uint32_t mask = 1U << 31;
  std::uint32_t product = 0;
  while (mask != 0) {
    if ((a & mask) != 0) {
      product ^= b;
    }
    mask >>= 1;
    b = (b & 1U) != 0 ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

// x^n modulo the CRC polynomial.
constexpr std::uint32_t powerOfXModPolynomial(std::uint64_t n) {
  std::uint32_t result = 1U << 31;  // x^0
  std::uint32_t square = 1U << 30;  // x^1, then x^2, x^4, ...
  for (; n != 0; n >>= 1) {
    if ((n & 1U) != 0) {
      result = multiplyModPolynomial(square, result);
    }
    square = multiplyModPolynomial(square, square);
  }
  return result;
}

// Table k maps byte k of a braid's word to its contribution kBraids words further on,
// where the same braid takes its next word.
constexpr BraidTables makeBraidTables() {
  BraidTables tables{};
  for (std::size_t k = 0; k < kWordBytes; ++k) {
    const std::uint32_t shift = powerOfXModPolynomial((kBraids * kWordBytes + 3 - k) << 3);
    for (std::uint32_t i = 0; i < 256; ++i) {
      tables[k][i] = multiplyModPolynomial(i << 24, shift);
    }
  }
  return tables;
}

constexpr ByteTable g_kCrcTable = makeByteTable();
constexpr BraidTables g_kBraidTables = makeBraidTables();

inline std::uint64_t loadLe64(const std::uint8_t* bytes) {
  using W = std::uint64_t;
  return W{bytes[0]} | (W{bytes[1]} << 8) | (W{bytes[2]} << 16) | (W{bytes[3]} << 24) |
         (W{bytes[4]} << 32) | (W{bytes[5]} << 40) | (W{bytes[6]} << 48) | (W{bytes[7]} << 56);
}

// Runs a whole word through the byte-wise CRC.
inline std::uint32_t crcOfWord(std::uint64_t word) {
  for (std::size_t k = 0; k < kWordBytes; ++k) {
    word = (word >> 8) ^ g_kCrcTable[word & 0xFF];
  }
  return static_cast<std::uint32_t>(word);
}

inline std::uint32_t braidStep(std::uint64_t word) {
  const BraidTables& t = g_kBraidTables;
  return (t[0][word & 0xFF] ^ t[1][(word >> 8) & 0xFF]) ^
         (t[2][(word >> 16) & 0xFF] ^ t[3][(word >> 24) & 0xFF]) ^
         (t[4][(word >> 32) & 0xFF] ^ t[5][(word >> 40) & 0xFF]) ^
         (t[6][(word >> 48) & 0xFF] ^ t[7][word >> 56]);
}

}  // namespace

std::uint32_t computeCrc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  constexpr std::size_t kBlockBytes = kBraids * kWordBytes;
  crc = ~crc;
  if (size >= 2 * kBlockBytes) {
    std::size_t blocks = size / kBlockBytes;
    size -= blocks * kBlockBytes;
    std::uint32_t b0 = crc, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    for (; blocks > 1; --blocks, data += kBlockBytes) {
      const std::uint64_t w0 = b0 ^ loadLe64(data);
      const std::uint64_t w1 = b1 ^ loadLe64(data + 8);
      const std::uint64_t w2 = b2 ^ loadLe64(data + 16);
      const std::uint64_t w3 = b3 ^ loadLe64(data + 24);
      const std::uint64_t w4 = b4 ^ loadLe64(data + 32);
      b0 = braidStep(w0);
      b1 = braidStep(w1);
      b2 = braidStep(w2);
      b3 = braidStep(w3);
      b4 = braidStep(w4);
    }
    // The last block folds the braids into one CRC, word by word.
    crc = crcOfWord(b0 ^ loadLe64(data));
    crc = crcOfWord(b1 ^ loadLe64(data + 8) ^ crc);
    crc = crcOfWord(b2 ^ loadLe64(data + 16) ^ crc);
    crc = crcOfWord(b3 ^ loadLe64(data + 24) ^ crc);
    crc = crcOfWord(b4 ^ loadLe64(data + 32) ^ crc);
    data += kBlockBytes;
  }
  for (; size > 0; --size) {
    crc = (crc >> 8) ^ g_kCrcTable[(crc ^ *data++) & 0xFF];
  }
  return ~crc;
}

}  // namespace zr24_net
