// The Windows rule of the mark folder: the user's local application-data folder, as the
// shell names it, then Velantix\1C\marks. Local, never roaming: a mark belongs to the
// registers this machine drives.
#include "addin/document_mark_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace zr24_addin {

std::filesystem::path documentMarkFolder() noexcept {
  PWSTR local = nullptr;
  // Neither made nor looked for on disk: the mark files make what is missing when they
  // first need it.
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &local);
  std::filesystem::path folder;
  try {
    if (SUCCEEDED(result) && local != nullptr && local[0] != L'\0') {
      folder = std::filesystem::path(local) / L"Velantix" / L"1C" / L"marks";
    }
  } catch (...) {
    folder.clear();
  }
  ::CoTaskMemFree(local);
  return folder;
}

}  // namespace zr24_addin
