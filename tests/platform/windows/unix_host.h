// The Linux side of the machine, as the Windows tests reach it under wine: wine starts
// Linux programs through CreateProcess, and its drive Z: is the Linux root. The tests use
// it to run the real peers that live on Linux (the register emulator, a serial pty pair
// made with socat, a Python HTTPS server) and outside judges such as stty. Not thread-safe.
#pragma once

#include <string>

namespace zr24_test {

// Runs `command` with /bin/sh -c and waits for it; its exit code, or -1 when it could not
// be started or did not end within `timeoutMs`.
int runUnixCommand(const std::string& command, int timeoutMs = 30000);

// The Windows path of a Linux path (Z: + the path).
std::string windowsPathOf(const std::string& unixPath);

// A fresh folder of the test's own under the build tree (Linux path), made empty.
std::string makeUnixTestFolder(const std::string& name);

// The whole file, or an empty text when it cannot be read (Linux path).
std::string readUnixFile(const std::string& unixPath);

// Waits until the file holds at least `lines` complete lines; false after `timeoutMs`.
bool waitForLines(const std::string& unixPath, int lines, int timeoutMs);

// The value of an environment variable, empty when unset.
std::string environmentValue(const char* name);

// A Linux program that runs in the background until stopped: started through /bin/sh with
// its output in `outputFile`, stopped by its own process id (never by name).
class UnixBackgroundProcess {
 public:
  UnixBackgroundProcess() = default;
  ~UnixBackgroundProcess();
  UnixBackgroundProcess(const UnixBackgroundProcess&) = delete;
  UnixBackgroundProcess& operator=(const UnixBackgroundProcess&) = delete;

  // Starts the shell script `command` in `folder` (Linux path), its standard output to
  // `outputFile`; the script ends with "exec program ...", so the program can be stopped
  // by its own id.
  bool start(const std::string& command, const std::string& folder, const std::string& outputFile,
             std::string* error);
  void stop();

 private:
  std::string pidFile_;
};

}  // namespace zr24_test
