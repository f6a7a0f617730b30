#include "contracts/xml_judge.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zr24_contracts_test {
namespace {

// One folder per test process, removed when the process ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/zr24_contracts_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TempFolder& folder() {
  static TempFolder instance;
  return instance;
}

// Runs a command and returns its exit code and combined output.
int runCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
    output->append(buffer.data());
  }
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Debian's interpreter when present: a version-manager shim in PATH costs a second a call.
std::string pythonCommand() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

std::string judgeWellFormed(const std::string& document) {
  static int counter = 0;
  if (folder().path().empty()) return "no temporary folder";
  const std::string file = folder().path() + "/doc" + std::to_string(++counter) + ".xml";
  {
    std::ofstream out(file, std::ios::binary);
    out << document;
    if (!out) return "cannot write " + file;
  }
  std::string report;
  std::string output;
  if (runCommand("xmllint --noout '" + file + "'", &output) != 0) {
    report += "xmllint: " + output;
  }
  output.clear();
  const std::string python =
      pythonCommand() + " -c 'import sys, xml.etree.ElementTree as ET; ET.parse(sys.argv[1])' '" +
      file + "'";
  if (runCommand(python, &output) != 0) report += "python3: " + output;
  return report;
}

}  // namespace zr24_contracts_test
