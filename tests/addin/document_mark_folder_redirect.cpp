// The mark folder in the test copy of the add-in: a folder of the build tree
// (ZR24_TEST_MARK_DIR, fixed when the test copy is built) in place of the user's state folder,
// so that no test leaves marks in the home of whoever runs it. Linked in place of
// document_mark_folder_posix.cpp.
#include "addin/document_mark_folder.h"

namespace zr24_addin {

std::filesystem::path documentMarkFolder() noexcept { return ZR24_TEST_MARK_DIR; }

}  // namespace zr24_addin
