// The Windows rule of the mark folder: the user's local application-data folder, as the
// shell names it, then Velantix\1C\marks. Local, never roaming: a mark belongs to the
// registers this machine drives.
#include "addin/document_mark_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace zr24_addin {

std::filesystem::path documentMarkFolder() noexcept {
  // Not made here: the mark files make what is missing when they first need it.
  wchar_t local[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                local)) ||
      local[0] == L'\0') {
    return {};
  }
  try {
    return std::filesystem::path(local) / L"Velantix" / L"1C" / L"marks";
  } catch (...) {
    return {};
  }
}

}  // namespace zr24_addin
