// The driver's own ZIP writer for the log upload: every file stored uncompressed, with a
// CRC-32, in an archive built in memory. No state between calls; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zr24_net {

// What one entry will occupy in an archive: the path (for the error text only), the bytes
// of its name and of its data.
struct ZipEntryLayout {
  std::string path;
  std::uint64_t nameBytes = 0;
  std::uint64_t dataBytes = 0;
};

// The size of the archive holding these entries. False with a text when a 16-bit or 32-bit
// field would overflow: more than 65535 entries, a name over 65535 bytes, a file or an
// archive of 4 GiB or more (no ZIP64 is written).
bool computeZipArchiveSize(const std::vector<ZipEntryLayout>& entries, std::uint64_t* archiveBytes,
                           std::string* error);

// Packs the files, in order, under their file names. Each file is opened once and packed
// as it was when opened, with the size it had then (lines appended later are left out).
// On success *output holds the archive and *error is left alone; on failure *output keeps
// its content and *error (when not null) says which file could not be opened or read, was
// cut shorter while it was packed, or which limit was passed.
bool createZipArchiveToMemory(const std::vector<std::filesystem::path>& files,
                              std::vector<std::uint8_t>* output, std::string* error);

// The same archive written to a file (truncated first).
bool createZipArchive(const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& target, std::string* error);

}  // namespace zr24_net
