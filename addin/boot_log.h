// The boot log: a small plain-text file beside the daily log, one line per event of the
// exports, so that a host that fails before the daily log works still leaves a trace.
// Defined once per platform (boot_log_posix.cpp here). Lines of concurrent calls may
// interleave; no lock is taken.
#pragma once

#include <filesystem>
#include <string_view>

namespace zr24_addin {

inline constexpr char kBootLogFileName[] = "zr24_addin_boot.log";

// The folder of the boot log: "/tmp" in the Linux builds, whatever the environment says.
std::filesystem::path bootLogDirectory();

// Appends line + "\n" to the boot log; a file that cannot be opened or written drops it.
void appendBootLogLine(std::string_view line) noexcept;

// Appends line + "\n" to `file`, creating it for its owner only. The file is opened without
// following a symbolic link, so a link planted under the fixed name in a shared folder is
// refused; so is anything that is not a regular file. Answers whether the line was written.
bool appendLineToFile(const std::filesystem::path& file, std::string_view line) noexcept;

}  // namespace zr24_addin
