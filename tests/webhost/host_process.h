// The pipe harness of the browser host's tests: copies the host program (the tests' copy, whose
// standard error the harness keeps in the folder for the sanitizers' reports) and an add-in
// library (under the name the host loads) into a folder of the test's own, starts the host
// with one argument and exchanges 4-byte little-endian frames with it over pipes, as the
// browser does. One thread; test code.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/temp_folder/temp_folder.h"

namespace zr24_test {

class HostProcess {
 public:
  // `library` (empty: none) is copied beside the host under the add-in's file name.
  explicit HostProcess(const std::filesystem::path& library = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  // Starts the host with the arguments (one argument by default).
  void start(int argumentCount = 1);

  // True when a launcher (wine, QEMU) runs the host program: the process the harness started
  // is the launcher, so its memory figures and limits are not the host's own.
  bool launched() const { return launched_; }
  // A figure of the running host's /proc/<pid>/status in KiB ("VmHWM", "VmSize"); nothing
  // when a launcher runs the host or the figure cannot be read.
  std::optional<std::size_t> statusKiB(const std::string& field) const;
  // Caps the running host's address space, to make a large allocation fail; false when that
  // could not be done.
  bool limitAddressSpace(std::size_t bytes);

  // The senders answer false when the host took not all of the bytes because it has closed
  // its input or ended (no failure: the test judges that), and fail the test on any other
  // write error.
  bool sendRaw(const std::string& bytes);
  // `count` copies of `byte`, written in pieces as the host reads them; not kept as a seed.
  bool sendFiller(std::size_t count, char byte);
  bool send(const std::string& payload);  // one frame
  bool send(const Json::Value& message);
  void closeInput();

  // The next frame's payload, or nothing when none comes within the time-out (or at EOF).
  std::optional<std::string> receiveRaw(int timeoutMs = 10000);
  // The next frame parsed; a failed test and null when there is none or it is no JSON.
  Json::Value receive(int timeoutMs = 10000);
  // True when no frame arrives within the time (the host answered nothing).
  bool silentFor(int timeoutMs = 300);
  // Everything left on the output once the host ended (closes input first).
  std::string drain();
  // Exit code (waits for the end; -1 when killed by a signal).
  int wait();
  // The same, but the host's input stays open: it ends by itself. A host that has not ended
  // within the time fails the test, is killed and answers -1.
  int waitForItsOwnEnd(int timeoutMs = 10000);
  // Proof that the read loop still runs: a new init is answered, the host has not ended, and
  // it ends with 0 once its input ends (closed here). A host that has ended is silent and may
  // have ended with 0, so a test whose last check is silence closes with this.
  ::testing::AssertionResult servesOnUntilItsInputEnds();

  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path tracePath() const { return folder_ / "trace.txt"; }
  std::string trace() const;
  // What the host wrote to its standard error (the test copy keeps it: sanitizer reports).
  std::string standardError() const;

 private:
  bool readExact(char* data, std::size_t size, int timeoutMs);
  // False when the host's input has no reader left, and false with a failure on any other
  // error.
  bool writeAll(const char* data, std::size_t size);
  void recordSeed() const;
  // Keeps the exit code of a waitpid status. A launched host that ended with another code
  // than 0 before writing a byte is reported with what it and its launcher said on standard
  // error: under wine that is wine's own account of a start that failed.
  void recordEnd(int status);
  // Whether the host has ended, its exit code kept when it has; never waits.
  bool hasEnded();

  TempFolder folder_;
  std::filesystem::path program_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<int> exitCode_;
  bool launched_ = false;
  int argumentCount_ = 0;
  bool wroteAnything_ = false;  // a byte came from the host
  std::string sent_;  // everything sent, kept only when seeds are recorded
};

// Paths of the built programs (set by CMake).
std::filesystem::path hostProgramPath();
std::filesystem::path realAddInPath();
std::filesystem::path scriptedAddInPath(const std::string& variant = "");

Json::Value parseJson(const std::string& text);
Json::Value message(const std::string& jsonText);  // a request written as JSON text

}  // namespace zr24_test
