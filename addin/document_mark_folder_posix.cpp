// The Linux rule of the mark folder: the user's state folder as the XDG base directories
// name it ($XDG_STATE_HOME when it is an absolute path, else ~/.local/state), then
// Velantix/1C/marks.
#include <cstdlib>
#include <string>

#include "addin/document_mark_folder.h"

namespace zr24_addin {

std::filesystem::path documentMarkFolder() noexcept {
  try {
    std::filesystem::path state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
      state = xdg;
    } else {
      const char* home = std::getenv("HOME");
      if (home == nullptr || home[0] != '/') return {};
      state = std::filesystem::path(home) / ".local" / "state";
    }
    return state / "Velantix" / "1C" / "marks";
  } catch (...) {
    return {};
  }
}

}  // namespace zr24_addin
