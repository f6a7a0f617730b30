// The boot log's folder in the Linux builds: the shared "/tmp", whatever the environment says.
#include "addin/boot_log.h"

namespace zr24_addin {

std::filesystem::path bootLogDirectory() { return "/tmp"; }

}  // namespace zr24_addin
