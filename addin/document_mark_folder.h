// Where the add-in keeps the marks of documents it abandoned on a register (see
// driver/document_marks.h): a folder of the user's own state, so that each user of the
// system keeps marks of their own. Defined once per platform: document_mark_folder_posix.cpp
// (Linux), platform/windows/document_mark_folder_windows.cpp and
// platform/android/document_mark_folder_android.cpp.
#pragma once

#include <filesystem>

namespace zr24_addin {

// The folder; empty when the platform gives none for this user. Looks at nothing on disk
// and creates nothing. Never throws.
std::filesystem::path documentMarkFolder() noexcept;

}  // namespace zr24_addin
