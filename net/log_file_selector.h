// Picks the driver's daily log files ("1C_YYYY-MM-DD.log" and its rotated copies) of the
// most recent dates for the log upload. Thread-safe.
#pragma once

#include <filesystem>
#include <vector>

namespace zr24_net {

// The files of the `dateCount` newest dates that have any, newest date first and, within a
// date, in path order (the day's file before its copies). An empty list when the count is
// not positive or the directory is missing or unreadable.
std::vector<std::filesystem::path> selectRecentLogFiles(const std::filesystem::path& directory, int dateCount);

}  // namespace zr24_net
