// Helpers shared by the net tests: file helpers and the ZIP judgement by unzip and Python's
// zipfile (through the shared judge runner); the temporary folder is the shared fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/judges/judge_runner.h"
#include "fixtures/temp_folder/temp_folder.h"

namespace zr24_test {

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

// A file of the test sources, found through ZR24_SOURCE_DIR.
inline std::string sourceFile(const std::string& relative) {
  const char* root = std::getenv("ZR24_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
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
  if (runJudge("unzip -t '" + archive.string() + "'", &output) != 0) return "unzip -t: " + output;
  std::string command = python3() + " '" + sourceFile("tests/net/zip_judge.py") + "' '" + archive.string() + "'";
  for (const auto& [name, file] : expected) command += " '" + hexOf(name) + "=" + file.string() + "'";
  if (runJudge(command, &output) != 0) return "zipfile: " + output;
  return {};
}

}  // namespace zr24_test
