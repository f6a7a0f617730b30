#include "net/zip_writer.h"

#include <array>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "base/error_text.h"

namespace zr24_net {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint16_t kZipVersion = 20;
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kCrcFieldOffset = 14;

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
  return static_cast<std::uint64_t>(bytes[0]) | (static_cast<std::uint64_t>(bytes[1]) << 8) |
         (static_cast<std::uint64_t>(bytes[2]) << 16) | (static_cast<std::uint64_t>(bytes[3]) << 24) |
         (static_cast<std::uint64_t>(bytes[4]) << 32) | (static_cast<std::uint64_t>(bytes[5]) << 40) |
         (static_cast<std::uint64_t>(bytes[6]) << 48) | (static_cast<std::uint64_t>(bytes[7]) << 56);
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
  return (t[0][word & 0xFF] ^ t[1][(word >> 8) & 0xFF]) ^ (t[2][(word >> 16) & 0xFF] ^ t[3][(word >> 24) & 0xFF]) ^
         (t[4][(word >> 32) & 0xFF] ^ t[5][(word >> 40) & 0xFF]) ^ (t[6][(word >> 48) & 0xFF] ^ t[7][word >> 56]);
}

void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

void putLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
  out[at + 2] = static_cast<std::uint8_t>(value >> 16);
  out[at + 3] = static_cast<std::uint8_t>(value >> 24);
}

using zr24_base::setError;

struct PlannedEntry {
  std::filesystem::path path;
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t localHeaderOffset = 0;
};

// Local header and central header share everything from "version needed" to the name
// length; only the CRC differs between the first write and the final value.
void appendCommonFields(std::vector<std::uint8_t>& out, const PlannedEntry& entry) {
  appendLe16(out, kZipVersion);  // version needed to extract
  appendLe16(out, 0);            // flags: the UTF-8 name bit stays clear
  appendLe16(out, 0);            // method: stored
  appendLe16(out, 0);            // time
  appendLe16(out, 0);            // date
  appendLe32(out, entry.crc);
  appendLe32(out, entry.size);  // compressed size
  appendLe32(out, entry.size);  // uncompressed size
  appendLe16(out, static_cast<std::uint16_t>(entry.name.size()));
  appendLe16(out, 0);  // extra field length
}

void appendName(std::vector<std::uint8_t>& out, const std::string& name) {
  out.insert(out.end(), name.begin(), name.end());
}

// First pass: names and sizes only, so that the limits are known before any data is read
// and the archive buffer can be reserved once at its final size.
bool planEntries(const std::vector<std::filesystem::path>& files, std::vector<PlannedEntry>* entries,
                 std::uint64_t* archiveBytes, std::string* error) {
  std::vector<ZipEntryLayout> layouts;
  layouts.reserve(files.size());
  entries->reserve(files.size());
  for (const std::filesystem::path& path : files) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
      setError(error, "Не удалось открыть файл: " + path.string());
      return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (!file || size < 0) {
      setError(error, "Не удалось прочитать файл: " + path.string());
      return false;
    }
    PlannedEntry entry;
    entry.path = path;
    entry.name = path.filename().string();
    layouts.push_back({path.string(), entry.name.size(), static_cast<std::uint64_t>(size)});
    entries->push_back(std::move(entry));
  }
  if (!computeZipArchiveSize(layouts, archiveBytes, error)) {
    return false;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    (*entries)[i].size = static_cast<std::uint32_t>(layouts[i].dataBytes);
  }
  return true;
}

// Reads the file straight into its place in the archive and patches its CRC in the local
// header: the file contents never exist in memory a second time.
bool appendEntry(std::vector<std::uint8_t>& archive, PlannedEntry& entry, std::string* error) {
  entry.localHeaderOffset = static_cast<std::uint32_t>(archive.size());
  appendLe32(archive, kLocalHeaderSignature);
  appendCommonFields(archive, entry);
  appendName(archive, entry.name);
  std::ifstream file(entry.path, std::ios::binary);
  if (!file.is_open()) {
    setError(error, "Не удалось открыть файл: " + entry.path.string());
    return false;
  }
  const std::size_t dataOffset = archive.size();
  archive.resize(dataOffset + entry.size);
  if (entry.size > 0) {
    file.read(reinterpret_cast<char*>(archive.data() + dataOffset), static_cast<std::streamsize>(entry.size));
    if (!file || static_cast<std::uint64_t>(file.gcount()) != entry.size) {
      setError(error, "Не удалось прочитать файл: " + entry.path.string());
      return false;
    }
  }
  entry.crc = computeCrc32(archive.data() + dataOffset, entry.size);
  putLe32(archive, entry.localHeaderOffset + kCrcFieldOffset, entry.crc);
  return true;
}

void appendCentralDirectory(std::vector<std::uint8_t>& archive, const std::vector<PlannedEntry>& entries) {
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  for (const PlannedEntry& entry : entries) {
    appendLe32(archive, kCentralHeaderSignature);
    appendLe16(archive, kZipVersion);  // version made by
    appendCommonFields(archive, entry);
    appendLe16(archive, 0);  // comment length
    appendLe16(archive, 0);  // disk number start
    appendLe16(archive, 0);  // internal attributes
    appendLe32(archive, 0);  // external attributes
    appendLe32(archive, entry.localHeaderOffset);
    appendName(archive, entry.name);
  }
  const auto directorySize = static_cast<std::uint32_t>(archive.size() - directoryOffset);
  const auto count = static_cast<std::uint16_t>(entries.size());
  appendLe32(archive, kEndRecordSignature);
  appendLe16(archive, 0);  // this disk
  appendLe16(archive, 0);  // disk with the central directory
  appendLe16(archive, count);
  appendLe16(archive, count);
  appendLe32(archive, directorySize);
  appendLe32(archive, directoryOffset);
  appendLe16(archive, 0);  // comment length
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

bool computeZipArchiveSize(const std::vector<ZipEntryLayout>& entries, std::uint64_t* archiveBytes,
                           std::string* error) {
  if (entries.size() > kMax16) {
    setError(error, "Слишком много файлов для ZIP (более 65535): " + std::to_string(entries.size()));
    return false;
  }
  std::uint64_t total = kEndRecordBytes;
  for (const ZipEntryLayout& entry : entries) {
    if (entry.nameBytes > kMax16) {
      setError(error, "Имя файла длиннее 65535 байт, ZIP его не вмещает: " + entry.path);
      return false;
    }
    if (entry.dataBytes > kMax32) {
      setError(error, "Файл 4 ГиБ или больше, ZIP без ZIP64 его не вмещает: " + entry.path);
      return false;
    }
    // Each term is below 2^33, so the sum of at most 65535 of them cannot wrap.
    total += kLocalHeaderBytes + kCentralHeaderBytes + 2 * entry.nameBytes + entry.dataBytes;
  }
  if (total > kMax32) {
    setError(error, "Архив ZIP получился бы 4 ГиБ или больше (" + std::to_string(total) +
                        " байт), без ZIP64 это невозможно");
    return false;
  }
  if (archiveBytes != nullptr) {
    *archiveBytes = total;
  }
  return true;
}

bool createZipArchiveToMemory(const std::vector<std::filesystem::path>& files,
                              std::vector<std::uint8_t>* output, std::string* error) {
  if (output == nullptr) {
    setError(error, "Буфер ZIP не передан");
    return false;
  }
  if (files.empty()) {
    setError(error, "Нет файлов для упаковки в ZIP");
    return false;
  }
  try {
    std::vector<PlannedEntry> entries;
    std::uint64_t archiveBytes = 0;
    if (!planEntries(files, &entries, &archiveBytes, error)) {
      return false;
    }
    if (archiveBytes > std::numeric_limits<std::size_t>::max()) {
      setError(error, "Архив ZIP не помещается в память: " + std::to_string(archiveBytes) + " байт");
      return false;
    }
    std::vector<std::uint8_t> archive;
    archive.reserve(static_cast<std::size_t>(archiveBytes));
    for (PlannedEntry& entry : entries) {
      if (!appendEntry(archive, entry, error)) {
        return false;
      }
    }
    appendCentralDirectory(archive, entries);
    *output = std::move(archive);
    return true;
  } catch (const std::bad_alloc&) {
    setError(error, "Недостаточно памяти для архива ZIP");
  } catch (const std::length_error&) {
    setError(error, "Недостаточно памяти для архива ZIP");
  }
  return false;
}

bool createZipArchive(const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& target, std::string* error) {
  std::vector<std::uint8_t> archive;
  if (!createZipArchiveToMemory(files, &archive, error)) {
    return false;
  }
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    setError(error, "Не удалось создать ZIP: " + target.string());
    return false;
  }
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  file.close();
  if (!file) {
    setError(error, "Не удалось записать ZIP: " + target.string());
    return false;
  }
  return true;
}

}  // namespace zr24_net
