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
  std::string line = "/bin/sh -c " + windowsQuote(command + " </dev/null");
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return -1;
  }
  int result = -1;
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) result = static_cast<int>(code);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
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
  // The subshell becomes the program (exec), so the id written is the program's own.
  const std::string script = "( cd " + shellQuote(folder) + " && exec " + command + " ) >" +
                             shellQuote(outputFile) + " 2>" + shellQuote(outputFile + ".err") +
                             " </dev/null & echo $! >" + shellQuote(pidFile_);
  if (runUnixCommand(script) != 0 || !waitForLines(pidFile_, 1, 5000)) {
    *error = "could not start: " + command;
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
