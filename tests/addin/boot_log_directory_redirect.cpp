// The boot log's folder in the test copy of the add-in: a folder of the build tree
// (ZR24_TEST_BOOT_LOG_DIR, fixed when the test copy is built) in place of the deliverable's
// shared "/tmp", so that no other process on the machine writes between a test's lines.
// Linked in place of boot_log_directory_posix.cpp.
#include "addin/boot_log.h"

namespace zr24_addin {

std::filesystem::path bootLogDirectory() { return ZR24_TEST_BOOT_LOG_DIR; }

}  // namespace zr24_addin
