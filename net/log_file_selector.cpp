#include "net/log_file_selector.h"

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <system_error>

namespace zr24_net {
namespace {

const std::regex& logFileNamePattern() {
  static const std::regex pattern(R"(^1C_(\d{4}-\d{2}-\d{2})\.log(\.\d+)?$)", std::regex::ECMAScript);
  return pattern;
}

// A symbolic link counts by its target; a type that cannot be read excludes the entry.
bool isRegularLogCandidate(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  std::filesystem::file_status status = entry.symlink_status(ec);
  if (ec || status.type() == std::filesystem::file_type::none ||
      status.type() == std::filesystem::file_type::unknown ||
      status.type() == std::filesystem::file_type::symlink) {
    status = std::filesystem::status(entry.path(), ec);
    if (ec) {
      return false;
    }
  }
  return status.type() == std::filesystem::file_type::regular;
}

}  // namespace

std::vector<std::filesystem::path> selectRecentLogFiles(const std::filesystem::path& directory, int dateCount) {
  std::vector<std::filesystem::path> selected;
  if (dateCount <= 0) {
    return selected;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec) || ec) {
    return selected;
  }
  std::map<std::string, std::vector<std::filesystem::path>, std::greater<>> groups;
  std::filesystem::directory_iterator it(directory, ec);
  // A scan that fails midway keeps what it found so far: the upload must not throw.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!isRegularLogCandidate(*it)) {
      continue;
    }
    const std::string name = it->path().filename().string();
    std::smatch match;
    if (std::regex_match(name, match, logFileNamePattern())) {
      groups[match[1].str()].push_back(it->path());
    }
  }
  int taken = 0;
  for (auto& [date, paths] : groups) {
    if (taken == dateCount) {
      break;
    }
    std::sort(paths.begin(), paths.end());
    selected.insert(selected.end(), paths.begin(), paths.end());
    ++taken;
  }
  return selected;
}

}  // namespace zr24_net
