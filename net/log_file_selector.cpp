#include "net/log_file_selector.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zr24_net {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` has the form of `shape`, where each '#' stands for one ASCII digit and any
// other character for itself.
bool matchesShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '#' ? !isAsciiDigit(text[i]) : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// The date of a daily log's name, "1C_<yyyy-mm-dd>.log" or a rotated "1C_<yyyy-mm-dd>.log.<n>";
// nothing for any other name.
std::optional<std::string> logFileDate(std::string_view name) {
  constexpr std::string_view kPrefix = "1C_";
  constexpr std::string_view kDateShape = "####-##-##";
  constexpr std::string_view kSuffix = ".log";
  if (name.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  name.remove_prefix(kPrefix.size());
  const std::string_view date = name.substr(0, kDateShape.size());
  if (!matchesShape(date, kDateShape)) {
    return std::nullopt;
  }
  name.remove_prefix(kDateShape.size());
  if (name.substr(0, kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  name.remove_prefix(kSuffix.size());
  if (!name.empty()) {  // the rotation number: a dot and one digit or more
    if (name.size() < 2 || name.front() != '.' ||
        !std::all_of(name.begin() + 1, name.end(), isAsciiDigit)) {
      return std::nullopt;
    }
  }
  return std::string(date);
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
    if (std::optional<std::string> date = logFileDate(name)) {
      groups[*date].push_back(it->path());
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
