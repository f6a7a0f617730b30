/*
 * Runs the browser host as a child process joined to the test by two pipes, with its standard
 * error kept in a file. The constructor copies the program and an optional library into a fresh
 * folder and fixes the environment; start() forks and execs; the senders write length-prefixed
 * frames to input_, and the receivers poll and read output_ with time-outs. The host's end is kept
 * once, through recordEnd, in exitCode_, so wait, hasEnded and the destructor never reap it twice.
 * The destructor drains and waits for a host still running, and fails the test on a nonzero exit
 * or a sanitizer mark in standard error.
 */
#include "webhost/host_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zr24_test {

namespace fs = std::filesystem;

namespace {
// Declared here because the constructor uses it before its definition lower in the file.
fs::path fromEnvironment(const char* name, const char* fallback);
}  // namespace

// folder_ is declared first, so it exists before the copies. The program keeps its file name; the
// library takes the name from ZR24_WEBHOST_ADDIN_NAME or the built-in one.
HostProcess::HostProcess(const fs::path& library) : folder_("zr24-webhost") {
  program_ = folder_ / hostProgramPath().filename();
  fs::copy_file(hostProgramPath(), program_);
  if (!library.empty()) {
    fs::copy_file(library, folder_ / fromEnvironment("ZR24_WEBHOST_ADDIN_NAME", ZR24_ADDIN_FILE_NAME));
  }
  // trace() later reads this same trace.txt path.
  env_["ZR24_SCRIPTED_TRACE"] = tracePath().string();
  // The add-in's logs and marks go to the test's folder, not to the user's own.
  env_["HOME"] = folder_.path().string();
  env_["XDG_DOCUMENTS_DIR"] = (folder_ / "Documents").string();
  env_["XDG_STATE_HOME"] = (folder_ / "state").string();
}

HostProcess::~HostProcess() {
  recordSeed();
  // pid_ > 0 means start() ran; a kept exit code means the end was already reaped, so neither
  // drain nor wait runs again.
  if (pid_ > 0 && !exitCode_) {
    // Every host of a test ends cleanly at the end of its input.
    drain();
    const int code = wait();
    if (code != 0) ADD_FAILURE() << "the host ended with " << code << "\n" << standardError();
  }
  // Under the sanitizers a fault found in the host fails the test, whether or not the host
  // went on after its report.
  if (pid_ > 0) {
    // Checked even when the test itself reaped the host, since a sanitizer may report and still
    // exit with 0.
    const std::string errors = standardError();
    for (const char* marker : {"runtime error:", "Sanitizer"}) {
      if (errors.find(marker) != std::string::npos) {
        ADD_FAILURE() << "a sanitizer reported on the host:\n" << errors;
        break;
      }
    }
  }
  // input_ is -1 when closeInput already ran.
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::string HostProcess::standardError() const {
  std::ifstream file(folder_ / "stderr.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void HostProcess::start(int argumentCount) {
  int toHost[2];
  int fromHost[2];
  if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> environment;
  // The parent's environment minus each name env_ overrides, then env_ itself: the parent's HOME
  // is dropped and replaced by the folder's path.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (env_.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& entry : env_) environment.push_back(entry.first + "=" + entry.second);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programText = program_.string();
  std::vector<std::string> arguments;
  // A launcher (the wine wrapper) runs the program when it is no program of this system.
  const std::string launcher = fromEnvironment("ZR24_WEBHOST_LAUNCHER", ZR24_HOST_LAUNCHER).string();
  // With a launcher, argv[0] is the launcher and the program becomes its first argument.
  launched_ = !launcher.empty();
  argumentCount_ = argumentCount;
  if (launched_) arguments.push_back(launcher);
  arguments.push_back(programText);
  // Each argument is the same origin text; with the default count of 1 the host gets exactly one.
  for (int i = 0; i < argumentCount; ++i) arguments.push_back("chrome-extension://test/");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The test copy of the host keeps its standard error: the sanitizers' reports land here.
  const std::string errorPath = (folder_ / "stderr.txt").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(toHost[0], STDIN_FILENO);
    ::dup2(fromHost[1], STDOUT_FILENO);
    // O_APPEND keeps every start's output in the one file that standardError() reads.
    const int errors = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errors >= 0) {
      ::dup2(errors, STDERR_FILENO);
      ::close(errors);
    }
    ::close(toHost[0]);
    ::close(toHost[1]);
    ::close(fromHost[0]);
    ::close(fromHost[1]);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(toHost[0]);
  ::close(fromHost[1]);
  // The parent keeps only its own ends; had it kept fromHost[1], reads would never see EOF after
  // the host ends.
  input_ = toHost[1];
  output_ = fromHost[0];
  ::signal(SIGPIPE, SIG_IGN);
}

// With ZR24_WEBHOST_SEED_DIR set, the bytes a host received in a test are kept there as a
// seed of the host's fuzz target (fuzz/corpus/webhost_messages), one file per host; inputs
// longer than the fuzz runs take are left out.
void HostProcess::recordSeed() const {
  const char* folder = std::getenv("ZR24_WEBHOST_SEED_DIR");
  // Nothing is kept when the variable is unset or empty, nothing was sent, or more than 65536
  // bytes were sent.
  if (folder == nullptr || *folder == '\0' || sent_.empty() || sent_.size() > 65536) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string base = test == nullptr ? std::string("host")
                                           : std::string(test->test_suite_name()) + "." +
                                                 test->name();
  // The first free number wins: with Suite.Test.1 already present, a second host of the test
  // writes Suite.Test.2.
  for (int n = 1;; ++n) {
    const fs::path path = fs::path(folder) / (base + "." + std::to_string(n));
    if (fs::exists(path)) continue;
    std::ofstream(path, std::ios::binary) << sent_;
    return;
  }
}

std::optional<std::size_t> HostProcess::statusKiB(const std::string& field) const {
  // Under a launcher the pid is the launcher's, so its figures would not be the host's.
  if (launched_ || pid_ <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the match exact: "VmSize" does not match a "VmSizeX:" line. From "VmHWM:
    // 1234 kB" the value read is 1234.
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream value(line.substr(field.size() + 1));
    // The kernel's figures know no digit grouping; a locale with grouping would refuse them.
    value.imbue(std::locale::classic());
    std::size_t kib = 0;
    if (value >> kib) return kib;
  }
  return std::nullopt;
}

bool HostProcess::limitAddressSpace(std::size_t bytes) {
  if (launched_ || pid_ <= 0) return false;
  // Soft and hard limits are both set, so the host cannot raise its own soft limit back.
  const rlimit limit{bytes, bytes};
  return ::prlimit(pid_, RLIMIT_AS, &limit, nullptr) == 0;
}

bool HostProcess::sendRaw(const std::string& bytes) {
  // The same variable's mere presence decides this; recordSeed also requires it to be non-empty.
  if (std::getenv("ZR24_WEBHOST_SEED_DIR") != nullptr) sent_ += bytes;
  return writeAll(bytes.data(), bytes.size());
}

bool HostProcess::sendFiller(std::size_t count, char byte) {
  const std::string piece(65536, byte);
  while (count > 0) {
    // Pieces of at most 64 KiB: a count of 150000 is written as 65536, 65536 and 18928.
    const std::size_t size = count < piece.size() ? count : piece.size();
    if (!writeAll(piece.data(), size)) return false;
    count -= size;
  }
  return true;
}

bool HostProcess::writeAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(input_, data + done, size - done);
    // A write interrupted by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    // The host has closed its input or ended (SIGPIPE is ignored): what it does next is for
    // the test to judge.
    if (n < 0 && errno == EPIPE) return false;
    // A write of zero bytes counts as a failure too, so the loop cannot spin.
    if (n <= 0) {
      ADD_FAILURE() << "write to the host failed: " << std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HostProcess::send(const std::string& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  // Little-endian length: a 300-byte payload (0x12C) is prefixed 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  return sendRaw(frame + payload);
}

bool HostProcess::send(const Json::Value& message) {
  Json::StreamWriterBuilder builder;
  return send(Json::writeString(builder, message));
}

void HostProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool HostProcess::readExact(char* data, std::size_t size, int timeoutMs) {
  std::size_t done = 0;
  while (done < size) {
    pollfd descriptor{output_, POLLIN, 0};
    // Each piece gets the whole time-out, so a frame arriving in several pieces may take longer
    // than timeoutMs overall.
    const int ready = ::poll(&descriptor, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(output_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means EOF: the host closed its output.
    if (n <= 0) return false;
    wroteAnything_ = true;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> HostProcess::receiveRaw(int timeoutMs) {
  unsigned char prefix[4];
  if (!readExact(reinterpret_cast<char*>(prefix), 4, timeoutMs)) return std::nullopt;
  // The top byte is widened before its shift so that it never reaches int's sign bit; 2C 01 00 00
  // decodes to 300.
  const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                               (static_cast<std::uint32_t>(prefix[3]) << 24);
  std::string payload(length, '\0');
  // An empty frame needs no second read.
  if (length > 0 && !readExact(payload.data(), length, timeoutMs)) return std::nullopt;
  return payload;
}

Json::Value HostProcess::receive(int timeoutMs) {
  const std::optional<std::string> payload = receiveRaw(timeoutMs);
  if (!payload) {
    ADD_FAILURE() << "no frame from the host";
    return Json::Value();
  }
  return parseJson(*payload);
}

bool HostProcess::silentFor(int timeoutMs) {
  pollfd descriptor{output_, POLLIN, 0};
  if (::poll(&descriptor, 1, timeoutMs) <= 0) return true;
  // A time-out, or a hang-up with nothing pending, counts as silence; any readable byte, even part
  // of a frame, does not.
  return (descriptor.revents & POLLIN) == 0;  // only the end of the output: nothing written
}

std::string HostProcess::drain() {
  // Closing the input first lets the host see EOF and end.
  closeInput();
  std::string all;
  char buffer[65536];
  for (;;) {
    pollfd descriptor{output_, POLLIN, 0};
    // A 100 ms idle round leads to a check of whether the host ended; while data keeps coming, the
    // loop keeps reading.
    const int ready = ::poll(&descriptor, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      wroteAnything_ = true;
      all.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Nothing to read: done once the host has ended. (Under wine a helper process of the
    // prefix may hold the pipe open after the host is gone.)
    if (hasEnded()) break;
  }
  return all;
}

int HostProcess::wait() {
  closeInput();
  return waitForItsOwnEnd();
}

int HostProcess::waitForItsOwnEnd(int timeoutMs) {
  // A kept code is returned as is, since the process was already reaped.
  if (exitCode_) return *exitCode_;
  // A descriptor of the process turns readable when it ends: poll bounds the wait.
  const int process = ::pidfd_open(pid_, 0);
  // Without a process descriptor the waitpid below waits with no bound.
  if (process < 0) {
    ADD_FAILURE() << "pidfd_open failed: " << std::strerror(errno);
  } else {
    pollfd descriptor{process, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&descriptor, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(process);
    // On a time-out the host is killed; the reaped status then shows a signal, kept as -1.
    if (ready == 0) {
      ADD_FAILURE() << "the host did not end within " << timeoutMs << " ms: killed";
      ::kill(pid_, SIGKILL);
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  recordEnd(status);
  return *exitCode_;
}

bool HostProcess::hasEnded() {
  if (exitCode_) return true;
  int status = 0;
  // WNOHANG answers 0 while the host runs, so this never blocks.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  recordEnd(status);
  return true;
}

void HostProcess::recordEnd(int status) {
  // An end by a signal gives -1.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Without an argument the host ends with 1 and writes nothing by design.
  if (!launched_ || *exitCode_ == 0 || wroteAnything_ || argumentCount_ == 0) return;
  const std::string errors = standardError();
  std::cerr << "the host under its launcher ended with " << *exitCode_
            << " before writing anything; its standard error, with the launcher's messages:\n"
            << (errors.empty() ? std::string("(nothing)\n") : errors);
}

::testing::AssertionResult HostProcess::servesOnUntilItsInputEnds() {
  // An init request of type 0 must be answered by a frame whose type is 1.
  if (!send(message(R"({"type": 0})"))) {
    return ::testing::AssertionFailure() << "the host took no new init: its input is closed";
  }
  const std::optional<std::string> answer = receiveRaw();
  if (!answer) {
    return ::testing::AssertionFailure() << "a new init got no answer: the read loop has ended";
  }
  if (parseJson(*answer)["type"] != 1) {
    return ::testing::AssertionFailure() << "a new init was answered with " << *answer;
  }
  // Checked after the answer and before the input is closed, so an early end is told apart from
  // the end at EOF.
  if (hasEnded()) {
    return ::testing::AssertionFailure() << "the host ended with " << *exitCode_
                                         << " before its input did";
  }
  // wait() closes the input, which must make the host end with 0.
  const int code = wait();
  if (code != 0) {
    return ::testing::AssertionFailure() << "the host ended with " << code
                                         << " at the end of its input";
  }
  return ::testing::AssertionSuccess();
}

std::string HostProcess::trace() const {
  // A missing trace file gives an empty text.
  std::ifstream file(tracePath());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {
// Built-in paths, each replaceable through the environment: the Windows configuration runs
// these tests against the Windows program and libraries under wine.
fs::path fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // An unset or empty variable falls back to the built-in value.
  return value != nullptr && *value != '\0' ? value : fallback;
}
}  // namespace

fs::path hostProgramPath() { return fromEnvironment("ZR24_WEBHOST_PROGRAM", ZR24_HOST_PROGRAM); }
fs::path realAddInPath() { return fromEnvironment("ZR24_WEBHOST_REAL_ADDIN", ZR24_REAL_ADDIN); }
fs::path scriptedAddInPath(const std::string& variant) {
  const fs::path folder = fromEnvironment("ZR24_WEBHOST_SCRIPTED_DIR", ZR24_SCRIPTED_ADDIN_DIR);
  const std::string suffix = fromEnvironment("ZR24_WEBHOST_LIBRARY_SUFFIX", ".so").string();
  // With no variant and the default suffix this is libzr24_scripted_addin.so in the folder; the
  // suffix variable lets another platform's library be named.
  return folder / ("libzr24_scripted_addin" + variant + suffix);
}

Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // On a parse failure the test fails with the reader's errors and the first 200 characters, and
  // root is returned as the reader left it.
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    ADD_FAILURE() << "not JSON: " << errors << "\n" << text.substr(0, 200);
  }
  return root;
}

Json::Value message(const std::string& jsonText) { return parseJson(jsonText); }

}  // namespace zr24_test
