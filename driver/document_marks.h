// The abandoned-document marks kept on disk, so that a mark outlives the add-in object and
// the process that set it: a new 1C process connecting the same register must still cancel
// the document the driver told 1C it would cancel, never close (and so register) it.
//
// One empty file per register in a per-user folder; its presence is the mark. The name is
// the DeviceID's bytes in lower-case hexadecimal, then ".mark": a DeviceID is raw bytes from
// the register and may hold "/", "..", control bytes, or differ from another only in letter
// case, which some file systems ignore, so any lossy mapping could let one register's clear
// erase another's mark. Two processes driving two registers never touch each other's files,
// and an empty file cannot be half-written.
//
// Nothing here throws: marks are set from destructors. A mark that cannot be kept on disk
// still lives in memory. The daily log says so once per store for each kind of failure: a mark
// not kept, not removed or not read.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zr24_driver {

class DocumentMarks {
 public:
  // No folder: marks live in memory only and nothing is reported. An empty folder: the
  // platform found none, and the first mark that cannot be kept says so.
  explicit DocumentMarks(std::optional<std::filesystem::path> folder = std::nullopt);

  void set(std::string_view deviceId) noexcept;
  void clear(std::string_view deviceId) noexcept;
  // True when a mark file exists for the register; false when none does or the folder
  // cannot be read (reported).
  bool holds(std::string_view deviceId) const noexcept;

  // "<hex of the DeviceID's bytes>.mark".
  static std::string fileName(std::string_view deviceId);

 private:
  enum class Failure : unsigned { kNotKept, kNotRemoved, kNotRead };
  void reportOnce(Failure failure, const std::string& reason) const noexcept;

  std::optional<std::filesystem::path> folder_;
  mutable std::atomic<unsigned> reported_{0};  // one bit per Failure already said
};

// The file operations, one set per platform (document_marks_posix.cpp,
// platform/windows/document_marks_windows.cpp), called by DocumentMarks, which catches what
// they throw (only std::bad_alloc). Each answers false with the reason in *error, and follows
// no link at the file itself.
namespace mark_files {

// Creates the folder (missing parts owner-only) and the empty file, owner-only, then makes the
// new entries durable: on POSIX each folder made is synced into its parent and the file into
// the folder; on Windows the file is flushed. An existing file is kept as it is.
bool create(const std::filesystem::path& folder, const std::string& name, std::string* error);
// Removes the file; a file that is not there counts as removed.
bool remove(const std::filesystem::path& folder, const std::string& name, std::string* error);
// Whether the file exists (of any kind); false with *error when that cannot be told.
bool exists(const std::filesystem::path& folder, const std::string& name, bool* found,
            std::string* error);

}  // namespace mark_files

}  // namespace zr24_driver
