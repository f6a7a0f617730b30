#include "net/zip_writer.h"

#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "base/error_text.h"
#include "net/crc32.h"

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
  // The one handle of the file: it is sized and read through this, so a log rotated or
  // restarted under the same name in between cannot change what the entry holds.
  std::ifstream file;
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

// First pass: each file opened and sized, so that the limits are known before any data is
// read and the archive buffer can be reserved once at its final size. The handles stay open
// until the file is read; the upload selects a few dozen files at most.
bool planEntries(const std::vector<std::filesystem::path>& files, std::vector<PlannedEntry>* entries,
                 std::uint64_t* archiveBytes, std::string* error) {
  std::vector<ZipEntryLayout> layouts;
  layouts.reserve(files.size());
  entries->reserve(files.size());
  for (const std::filesystem::path& path : files) {
    PlannedEntry entry;
    // Unbuffered: the data go straight into the archive, and the open handles cost no
    // buffer each.
    entry.file.rdbuf()->pubsetbuf(nullptr, 0);
    entry.file.open(path, std::ios::binary);
    if (!entry.file.is_open()) {
      setError(error, "Не удалось открыть файл: " + path.string());
      return false;
    }
    entry.file.seekg(0, std::ios::end);
    const std::streamoff size = entry.file.tellg();
    entry.file.seekg(0, std::ios::beg);
    if (!entry.file || size < 0) {
      setError(error, "Не удалось прочитать файл: " + path.string());
      return false;
    }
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
// header: the file contents never exist in memory a second time. Exactly the planned bytes
// are read: lines appended since the file was sized wait for the next upload, and a file
// that no longer holds them (emptied and restarted meanwhile) fails the archive.
bool appendEntry(std::vector<std::uint8_t>& archive, PlannedEntry& entry, std::string* error) {
  entry.localHeaderOffset = static_cast<std::uint32_t>(archive.size());
  appendLe32(archive, kLocalHeaderSignature);
  appendCommonFields(archive, entry);
  appendName(archive, entry.name);
  const std::size_t dataOffset = archive.size();
  archive.resize(dataOffset + entry.size);
  if (entry.size > 0) {
    entry.file.read(reinterpret_cast<char*>(archive.data() + dataOffset),
                    static_cast<std::streamsize>(entry.size));
    if (static_cast<std::uint64_t>(entry.file.gcount()) != entry.size) {
      const char* cause = entry.file.eof() ? "Файл изменился во время упаковки ZIP: "
                                           : "Не удалось прочитать файл: ";
      setError(error, cause + entry.path.string());
      return false;
    }
  }
  entry.file.close();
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
