// The Windows rule of the logger: the per-user log directory.
#include "logging/logger.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <system_error>

#include "platform/windows/log_directory_windows.h"

namespace zr24_logging {

namespace {

bool shellDocumentsFolder(std::filesystem::path* folder) {
  wchar_t documents[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE makes the shell create the documents folder if it is missing.
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, documents))) {
    return false;
  }
  *folder = documents;
  return true;
}

// Read as wide text: a profile folder outside the ANSI code page keeps its name.
std::wstring userProfileVariable() {
  // The size returned here includes the terminating null.
  const DWORD needed = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", value.data(), needed);
  // A length that reaches needed means the variable grew between the two calls, so it is treated
  // as unset.
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  return value;
}

}  // namespace

LogDirectorySources systemLogDirectorySources() {
  return LogDirectorySources{
      shellDocumentsFolder, userProfileVariable,
      [](const std::filesystem::path& folder) {
        std::error_code ec;
        return std::filesystem::exists(folder, ec) && !ec;
      },
      [] {
        std::error_code ec;
        std::filesystem::path current = std::filesystem::current_path(ec);
        // An empty path here makes the last fallback in chooseLogDirectory the relative path
        // "Documents\Velantix\1C".
        return ec ? std::filesystem::path() : current;
      }};
}

std::filesystem::path chooseLogDirectory(const LogDirectorySources& sources) {
  std::filesystem::path documents;
  // For example, a documents folder of "D:\Docs" gives "D:\Docs\Velantix\1C".
  if (sources.documentsFolder(&documents)) return documents / "Velantix" / "1C";
  const std::wstring profile = sources.userProfile();
  if (!profile.empty()) return std::filesystem::path(profile) / "Documents" / "Velantix" / "1C";
  // Rooted but without a drive, so it resolves against the current drive, for example "C:\tmp".
  const std::filesystem::path tmp("/tmp");
  if (sources.exists(tmp)) return tmp / "Velantix" / "1C";
  // This last fallback needs no existence check; it may point into any working folder.
  return sources.currentPath() / "Documents" / "Velantix" / "1C";
}

std::filesystem::path resolveDefaultLogDirectory() {
  return chooseLogDirectory(systemLogDirectorySources());
}

}  // namespace zr24_logging
