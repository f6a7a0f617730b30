// The Windows rule of the logger: the per-user log directory.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "logging/logger.h"

namespace zr24_logging {

namespace {

// The narrow value, as the C runtime keeps it (msvcrt.dll has no _dupenv_s).
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

// The documents folder from the shell (created when missing), else USERPROFILE\Documents,
// else "/tmp" of the current drive when it exists, else Documents under the working folder.
std::filesystem::path resolveDefaultLogDirectory() {
  wchar_t documents[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, documents))) {
    return std::filesystem::path(documents) / "Velantix" / "1C";
  }
  const std::string profile = environmentValue("USERPROFILE");
  if (!profile.empty()) return std::filesystem::path(profile) / "Documents" / "Velantix" / "1C";
  std::error_code ec;
  if (std::filesystem::exists("/tmp", ec)) return std::filesystem::path("/tmp") / "Velantix" / "1C";
  return std::filesystem::current_path(ec) / "Documents" / "Velantix" / "1C";
}

}  // namespace zr24_logging
