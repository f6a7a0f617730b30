// The boot log's folder in the Android build: the system's temporary directory (TMPDIR and
// its kin, as the library reads them). Throws when that is no existing directory; the boot
// log then drops its line.
#include "addin/boot_log.h"

namespace zr24_addin {

std::filesystem::path bootLogDirectory() { return std::filesystem::temp_directory_path(); }

}  // namespace zr24_addin
