// The boot log in the Windows build: the user's temporary directory, opened through its
// wide path, so that a profile outside the ANSI code page keeps its lines.
#include "addin/boot_log.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace zr24_addin {

// GetTempPath2W where the system has it, else GetTempPathW (TMP, TEMP, USERPROFILE, the
// Windows folder). Throws when there is none; the caller drops the line.
std::filesystem::path bootLogDirectory() { return std::filesystem::temp_directory_path(); }

bool appendLineToFile(const std::filesystem::path& file, std::string_view line) noexcept {
  try {
    std::string data(line);
    data += '\n';
    // Shared with other processes that append at the same time. A link planted under the
    // name is not followed, and anything but a plain file is refused.
    const HANDLE handle = ::CreateFileW(
        file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileType(handle) == FILE_TYPE_DISK &&
              ::GetFileInformationByHandle(handle, &info) != 0 &&
              (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    std::size_t written = 0;
    while (ok && written < data.size()) {
      DWORD n = 0;
      const auto chunk = static_cast<DWORD>(data.size() - written);
      if (::WriteFile(handle, data.data() + written, chunk, &n, nullptr) == 0 || n == 0) {
        ok = false;
        break;
      }
      written += n;
    }
    ::CloseHandle(handle);
    return ok;
  } catch (...) {
    return false;
  }
}

void appendBootLogLine(std::string_view line) noexcept {
  try {
    appendLineToFile(bootLogDirectory() / kBootLogFileName, line);
  } catch (...) {
    // A boot line that cannot be written is dropped.
  }
}

}  // namespace zr24_addin
