#include "platform/windows/unix_host.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace zr24_test {
namespace {

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Command-line quoting of one argument for CreateProcess (the Linux side gets argv back).
std::string windowsQuote(const std::string& text) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

int runUnixCommand(const std::string& command, int timeoutMs) {
  // Wine does not wait for the end of a Linux program it started, nor report its exit
  // code: the shell writes the code into a file of its own, which is awaited here.
  static int counter = 0;
  const std::string marker = environmentValue("ZR24_BINARY_DIR") + "/tests-tmp/.status-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(++counter);
  const std::string wrapped = "mkdir -p \"$(dirname " + shellQuote(marker) + ")\"; ( " + command +
                              " ) </dev/null; echo $? >" + shellQuote(marker + ".tmp") +
                              " && mv " + shellQuote(marker + ".tmp") + " " + shellQuote(marker);
  std::string line = "/bin/sh -c " + windowsQuote(wrapped);
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return -1;
  }
  // The handles are left alone: for a Linux program wine hands back no handles of that
  // process, and the thread's may be a stale value that names another object of this
  // process (seen: the cached registry key of HKEY_LOCAL_MACHINE, whose close broke every
  // later shell-folder lookup).
  if (!waitForLines(marker, 1, timeoutMs)) return -1;
  const int status = std::atoi(readUnixFile(marker).c_str());
  ::DeleteFileA(windowsPathOf(marker).c_str());
  return status;
}

std::string windowsPathOf(const std::string& unixPath) { return "Z:" + unixPath; }

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string makeUnixTestFolder(const std::string& name) {
  const std::string folder = environmentValue("ZR24_BINARY_DIR") + "/tests-tmp/" + name;
  runUnixCommand("rm -rf " + shellQuote(folder) + " && mkdir -p " + shellQuote(folder));
  return folder;
}

std::string readUnixFile(const std::string& unixPath) {
  std::ifstream in(windowsPathOf(unixPath), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool waitForLines(const std::string& unixPath, int lines, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const std::string text = readUnixFile(unixPath);
    int count = 0;
    for (char c : text) count += c == '\n' ? 1 : 0;
    if (count >= lines) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

UnixBackgroundProcess::~UnixBackgroundProcess() { stop(); }

bool UnixBackgroundProcess::start(const std::string& command, const std::string& folder,
                                  const std::string& outputFile, std::string* error) {
  stop();
  pidFile_ = outputFile + ".pid";
  // The command goes through a script file: wine's command line for a Linux program is
  // no place for shell quoting. The shell ends in exec, so the id is the program's own.
  const std::string scriptFile = outputFile + ".sh";
  {
    std::ofstream out(windowsPathOf(scriptFile), std::ios::binary);
    out << "cd " << shellQuote(folder) << " || exit 1\n" << command << "\n";
    if (!out) {
      *error = "could not write " + scriptFile;
      return false;
    }
  }
  const std::string script = "/bin/sh " + shellQuote(scriptFile) + " >" +
                             shellQuote(outputFile) + " 2>" + shellQuote(outputFile + ".err") +
                             " </dev/null & echo $! >" + shellQuote(pidFile_);
  const int status = runUnixCommand(script);
  if (status != 0 || !waitForLines(pidFile_, 1, 5000)) {
    *error = "could not start (" + std::to_string(status) + "): " + command;
    pidFile_.clear();
    return false;
  }
  return true;
}

void UnixBackgroundProcess::stop() {
  if (pidFile_.empty()) return;
  runUnixCommand("kill -TERM \"$(cat " + shellQuote(pidFile_) + ")\" 2>/dev/null; true");
  pidFile_.clear();
}

}  // namespace zr24_test
