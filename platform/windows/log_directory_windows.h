// Where the Windows build keeps its daily logs, with the system's answers behind hooks so
// that tests can walk the whole chain. Used by resolveDefaultLogDirectory (logger_windows.cpp)
// and its tests; the hooks are called on the caller's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zr24_logging {

struct LogDirectorySources {
  // The user's documents folder from the shell (created when missing); false when the shell
  // has none.
  std::function<bool(std::filesystem::path* folder)> documentsFolder;
  // USERPROFILE as wide text; empty when unset.
  std::function<std::wstring()> userProfile;
  // Whether a folder exists; false also when that cannot be decided.
  std::function<bool(const std::filesystem::path& folder)> exists;
  // The working folder; empty when it cannot be read.
  std::function<std::filesystem::path()> currentPath;
};

LogDirectorySources systemLogDirectorySources();

// The first that applies: documents\Velantix\1C; USERPROFILE\Documents\Velantix\1C;
// "/tmp"\Velantix\1C when "/tmp" (the folder tmp at the root of the current drive) exists;
// working folder\Documents\Velantix\1C. Nothing is created here.
std::filesystem::path chooseLogDirectory(const LogDirectorySources& sources);

}  // namespace zr24_logging
