// The Linux rule of the logger: the per-user log directory.
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "logging/logger.h"

namespace zr24_logging {

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Any file type counts, with symbolic links followed; a status that cannot be read counts as
// absent.
bool existsAsAnything(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// XDG_DOCUMENTS_DIR as user-dirs.dirs writes it: "$HOME/Documents", quotes included.
std::filesystem::path expandXdgDocumentsDir(std::string value, const std::string& home) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  // Only the first "$HOME" is replaced: "\"$HOME/Documents\"" with home "/home/u" gives
  // "/home/u/Documents".
  const std::string::size_type at = value.find("$HOME");
  if (at != std::string::npos) value.replace(at, 5, home);
  return value;
}

}  // namespace

std::filesystem::path resolveDefaultLogDirectory() {
  const std::string home = environmentValue("HOME");
  if (home.empty()) {
    if (existsAsAnything("/tmp")) return std::filesystem::path("/tmp") / "Velantix" / "1C";
    std::error_code ec;
    // When the working directory cannot be read, current_path yields an empty path and the result
    // is the relative "Documents/Velantix/1C".
    return std::filesystem::current_path(ec) / "Documents" / "Velantix" / "1C";
  }

  // The first of these folders that exists wins: XDG's setting, then the Russian folder name, then
  // the English one.
  std::vector<std::filesystem::path> documentFolders;
  const std::string xdg = environmentValue("XDG_DOCUMENTS_DIR");
  if (!xdg.empty()) documentFolders.push_back(expandXdgDocumentsDir(xdg, home));
  documentFolders.push_back(std::filesystem::path(home) / "Документы");
  documentFolders.push_back(std::filesystem::path(home) / "Documents");

  for (const std::filesystem::path& folder : documentFolders) {
    if (!folder.empty() && existsAsAnything(folder)) return folder / "Velantix" / "1C";
  }
  // When none of them exists, the English folder is used anyway; it is not created here.
  return std::filesystem::path(home) / "Documents" / "Velantix" / "1C";
}

}  // namespace zr24_logging
