// Helpers shared by the net tests: a temporary folder of the test's own, file helpers and
// a runner for the independent judges (python3, unzip, md5sum).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace zr24_test {

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zr24-net-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline bool writeFile(const std::filesystem::path& path, std::string_view data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

inline std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A file of the test sources, found through ZR24_SOURCE_DIR.
inline std::string sourceFile(const std::string& relative) {
  const char* root = std::getenv("ZR24_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

// Runs a shell command; returns its exit status and its standard output (and error when
// asked) in *output.
inline int runCommand(const std::string& command, std::string* output, bool withStderr = true) {
  FILE* pipe = popen((command + (withStderr ? " 2>&1" : "")).c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
  const int status = pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string toBytes(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

inline std::string hexOf(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : data) {
    hex.push_back(kDigits[static_cast<unsigned char>(ch) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(ch) & 0x0F]);
  }
  return hex;
}

// unzip -t and Python's zipfile (through zip_judge.py) on one archive; `expected` lists
// entry name and source file, in archive order. Empty on success, else what they said.
inline std::string judgeZipArchive(const std::filesystem::path& archive,
                                   const std::vector<std::pair<std::string, std::filesystem::path>>& expected) {
  std::string output;
  if (runCommand("unzip -t '" + archive.string() + "'", &output) != 0) return "unzip -t: " + output;
  std::string command = python() + " '" + sourceFile("tests/net/zip_judge.py") + "' '" + archive.string() + "'";
  for (const auto& [name, file] : expected) command += " '" + hexOf(name) + "=" + file.string() + "'";
  if (runCommand(command, &output) != 0) return "zipfile: " + output;
  return {};
}

}  // namespace zr24_test
