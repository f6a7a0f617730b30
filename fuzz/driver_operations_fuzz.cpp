// The driver's operations through the dispatcher against a hostile register: every reply is
// the fuzzer's. The input is a session setting byte, the PC's clock and up to four steps,
// each an operation with one of a few valid requests and the replies its frames get:
//
//   input  = flags, clock(4), step, 0x1E, step, ...  (flags: bit 0 packet mode, bit 1 clock
//   step   = operation, request, record, 0x1F, ...    sync, bits 2-3 receipt-tape mode, bit 4
//                                                     three attempts a command; clock:
//                                                     seconds, big-endian)
//   record = ""                 silence: nothing comes, the read fails as on a mute register
//          | "~" bytes          the bytes as they are (garbage, pieces of frames, NAK ...)
//          | code(2) data       a well-formed reply to the frame: its id and command echoed
//
// Records are taken one per request frame; when a step's records run out the register falls
// silent. An ENQ probe is answered with ACK. The operations and their requests are in
// fuzz/driver_operations_cases.h; the seeds are real sessions with the register emulator
// (tests/driver/driver_operations_seeds.cpp writes them).
//
// After every step these must hold: no crash, the session is there, ready and not busy, the
// link's deadline and I/O time-out override are cleared; a command that changes the fiscal
// state and got no reply is not sent again at once; and no operation answers success when
// the register refused (a well-formed reply with a non-zero code) a command that makes the
// operation's document: the shift, report, fiscal-storage, X-report and copy commands
// themselves, and every command of the document the operation opened last (its open, its
// lines, positions, payments and requisites, its close), unless the same command was sent
// once more and done. A reply that never came settles nothing by itself: the driver may
// read the register's state to learn what happened, but a success right after such a final
// command, with nothing read, is false.
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/device_request_dto.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "driver/transport_factory.h"
#include "fuzz/driver_operations_cases.h"
#include "fuzz/fuzz_link.h"
#include "fuzz/fuzz_support.h"
#include "logging/logger.h"
#include "protocol/zr24_frame.h"

namespace {

// While an operation runs, sleeps (the marking-code result poll) return at once, and the PC's
// wall clock stands at the input's time: the fuzzer's register answers without delay, its
// clock replies are compared with the time they were recorded at, and a run is repeatable.
// Everything else, the fuzzer's own threads among them, sleeps and reads the clock as usual.
thread_local bool gInOperation = false;
thread_local time_t gClock = 0;

}  // namespace

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (gInOperation) return 0;
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

extern "C" time_t time(time_t* result) noexcept {
  time_t now = gClock;
  if (!gInOperation) {
    struct timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    now = wall.tv_sec;
  }
  if (result != nullptr) *result = now;
  return now;
}

namespace {

using zr24_fuzz::kMaxSteps;
using zr24_fuzz::kRecordSeparator;
using zr24_fuzz::kRegisterId;
using zr24_fuzz::kStepSeparator;
using zr24_fuzz::OperationCase;
using zr24_fuzz::operationCases;
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';

// What the link gave a request frame: a well-formed reply with code 00 or another code,
// nothing at all while nothing else was waiting either (no reply can come), or anything else.
enum class Outcome { kDone, kRefused, kSilent, kUnknown };

struct SentFrame {
  int command = -1;
  std::string data;
  Outcome outcome = Outcome::kUnknown;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The register's side of the link: while connecting, a register that answers the connect's
// few commands; then each request frame gets the next record of the running step.
class ScriptedRegisterLink final : public zr24_fuzz::InboundLink {
 public:
  void startStep(std::vector<std::string_view> records) {
    records_ = std::move(records);
    next_ = 0;
    frames_.clear();
    connecting_ = false;
  }

  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (bytes.empty()) {
      if (error != nullptr) *error = "fuzz link: empty send";
      return false;
    }
    if (bytes.size() == 1 && bytes.front() == kEnq) {
      inbound_ += kAck;
      return true;
    }
    // A request: STX, password (4), id, command (2), data, ETX, checksum (2). Several may
    // come in one send.
    std::size_t at = 0;
    while ((at = bytes.find(kStx, at)) != std::string_view::npos) {
      const std::size_t etx = bytes.find(kEtx, at);
      if (etx == std::string_view::npos || etx < at + 8) break;
      answer(bytes[at + 5], bytes.substr(at + 6, 2), bytes.substr(at + 8, etx - at - 8));
      at = etx + 1;
    }
    return true;
  }

  void setOperationDeadline(zr24_driver::OperationDeadline deadline) override {
    deadlineActive_ = deadline.active;
  }
  void clearOperationDeadline() override { deadlineActive_ = false; }
  void setIoTimeoutOverrideMs(int timeoutMs) override { override_ = timeoutMs; }
  void clearIoTimeoutOverride() override { override_ = -1; }

  bool deadlineActive() const { return deadlineActive_; }
  int ioOverride() const { return override_; }
  const std::vector<SentFrame>& frames() const { return frames_; }

 private:
  void answer(char id, std::string_view command, std::string_view data) {
    SentFrame frame;
    const int high = hexValue(command[0]);
    const int low = hexValue(command[1]);
    if (high >= 0 && low >= 0) frame.command = high * 16 + low;
    frame.data = std::string(data);
    if (connecting_) {
      // The identifier, the PU parameter mask (table 1, cell 0) read and written.
      if (frame.command == 0xA7) {
        reply(id, command, "00", kRegisterId);
      } else if (frame.command == 0x11) {
        reply(id, command, "00", "1\x1C" "0");
      } else {
        reply(id, command, "00", {});
      }
      return;
    }
    const std::string_view record = next_ < records_.size() ? records_[next_++] : "";
    if (record.empty()) {
      frame.outcome = position_ == inbound_.size() ? Outcome::kSilent : Outcome::kUnknown;
    } else if (record.front() == '~') {
      inbound_.append(record.substr(1));
      frame.outcome = Outcome::kUnknown;
    } else {
      std::string code(record.substr(0, 2));
      code.resize(2, '0');
      // As a register sends it: an ETX in the data goes as "?".
      std::string data(record.size() > 2 ? record.substr(2) : std::string_view());
      for (char& c : data) {
        if (c == kEtx) c = '?';
      }
      reply(id, command, code, data);
      const int codeHigh = hexValue(code[0]);
      const int codeLow = hexValue(code[1]);
      // A code that is no number, or an STX within the frame, makes no well-formed reply.
      if (codeHigh < 0 || codeLow < 0 || code.find(kEtx) != std::string::npos ||
          code.find(kStx) != std::string::npos || data.find(kStx) != std::string::npos) {
        frame.outcome = Outcome::kUnknown;
      } else {
        frame.outcome = codeHigh == 0 && codeLow == 0 ? Outcome::kDone : Outcome::kRefused;
      }
    }
    frames_.push_back(std::move(frame));
  }

  void reply(char id, std::string_view command, std::string_view code, std::string_view data) {
    std::string body;
    body += id;
    body.append(command);
    body.append(code);
    body.append(data);
    body += kEtx;
    std::uint8_t sum = 0;
    for (const char c : body) sum ^= static_cast<std::uint8_t>(c);
    inbound_ += kStx;
    inbound_ += body;
    inbound_ += zr24_protocol::byteToAsciiHex(sum);
  }

  bool connecting_ = true;
  std::vector<std::string_view> records_;
  std::size_t next_ = 0;
  std::vector<SentFrame> frames_;
  bool deadlineActive_ = false;
  int override_ = -1;
};

// Hands the core the one link of a run.
class ScriptedLinkFactory final : public zr24_driver::ITransportFactory {
 public:
  std::unique_ptr<zr24_transport::ITransport> create(std::string_view) const override {
    auto link = std::make_unique<ScriptedRegisterLink>();
    link_ = link.get();
    return link;
  }
  ScriptedRegisterLink* link() const { return link_; }

 private:
  mutable ScriptedRegisterLink* link_ = nullptr;
};

// The commands that build an open document.
bool isOpening(int command) { return command == 0x30 || command == 0x58; }
bool buildsDocument(int command) {
  switch (command) {
    case 0x24: case 0x30: case 0x31: case 0x40: case 0x41: case 0x42:
    case 0x47: case 0x48: case 0x49: case 0x57: case 0x58:
      return true;
    default:
      return false;
  }
}

// A refusal counts unless the same command with the same data went out again and was done,
// or got bytes that may have held its reply (the engine tries a refused command again when
// the session allows more than one attempt).
bool refusalStands(const std::vector<SentFrame>& frames, std::size_t index) {
  if (frames[index].outcome != Outcome::kRefused) return false;
  for (std::size_t later = index + 1; later < frames.size(); ++later) {
    if (frames[later].command == frames[index].command &&
        frames[later].data == frames[index].data &&
        (frames[later].outcome == Outcome::kDone || frames[later].outcome == Outcome::kUnknown)) {
      return false;
    }
  }
  return true;
}

// The frames that make the operation's document: its own commands, and every frame of the
// document it opened last.
std::vector<std::size_t> documentFrames(const OperationCase& operation,
                                        const std::vector<SentFrame>& frames) {
  std::vector<std::size_t> indexes;
  std::optional<std::size_t> opened;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (operation.opensDocument && isOpening(frames[i].command)) opened = i;
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    bool own = false;
    for (const int command : operation.documentCommands) own = own || frames[i].command == command;
    if (own || (opened && i >= *opened && buildsDocument(frames[i].command))) indexes.push_back(i);
  }
  return indexes;
}

// What a success must not follow, or -1: a refused command of the document, or its final
// command (the operation's own, or the close) answered by nothing, with nothing read from
// the register afterwards to learn what it did.
int falseSuccessCommand(const OperationCase& operation, const std::vector<SentFrame>& frames) {
  for (const std::size_t i : documentFrames(operation, frames)) {
    if (refusalStands(frames, i)) return frames[i].command;
    const bool final = frames[i].command == 0x31 || !operation.opensDocument;
    if (final && frames[i].outcome == Outcome::kSilent && i + 1 == frames.size()) {
      return frames[i].command;
    }
  }
  return -1;
}

// Commands that change the fiscal state; one whose reply did not come must not go out again
// at once, before anything was read back.
bool changesFiscalState(int command) {
  switch (command) {
    case 0x21: case 0x23: case 0x30: case 0x31: case 0x42: case 0x47: case 0x48:
    case 0x58: case 0x59: case 0x60: case 0x71:
      return true;
    default:
      return false;
  }
}

// The command sent again right after a send whose outcome is unknown, or -1.
int blindResend(const std::vector<SentFrame>& frames) {
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    if (changesFiscalState(frames[i].command) && frames[i].outcome == Outcome::kSilent &&
        frames[i + 1].command == frames[i].command && frames[i + 1].data == frames[i].data) {
      return frames[i].command;
    }
  }
  return -1;
}

void printFrames(const char* what, const OperationCase& operation, int command,
                 const std::vector<SentFrame>& frames) {
  std::fprintf(stderr, "%s: %s, command 0x%02X; frames:",
               std::string(operation.descriptor->name).c_str(), what, command);
  for (const SentFrame& frame : frames) {
    std::fprintf(stderr, " %02X%s", frame.command,
                 frame.outcome == Outcome::kDone      ? ""
                 : frame.outcome == Outcome::kRefused ? "(refused)"
                 : frame.outcome == Outcome::kSilent  ? "(silence)"
                                                      : "(no reply)");
  }
  std::fprintf(stderr, "\n");
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

void runSteps(std::uint8_t flags, time_t clock, std::string_view script) {
  gClock = clock;
  auto factory = std::make_shared<ScriptedLinkFactory>();
  zr24_driver::DriverCore core(factory);
  zr24_contracts::dto::ConnectEquipmentRequestDto connect;
  connect.deviceId = "fuzz";
  connect.transportKind = "tcp";
  connect.address = "127.0.0.1";
  connect.port = 1;
  connect.timeoutMs = 1000;
  connect.retryCount = (flags & zr24_fuzz::kFlagRetries) != 0 ? 3 : 1;
  connect.usePacketMode = (flags & zr24_fuzz::kFlagPacketMode) != 0;
  connect.syncDateTimeEnabled = (flags & zr24_fuzz::kFlagSyncDateTime) != 0;
  connect.printDocOnReceiptPaper = (flags >> zr24_fuzz::kReceiptTapeModeShift) & 0x03;
  const zr24_driver::OperationResult connected = core.connectEquipment(connect);
  ZR24_FUZZ_CHECK(connected.ok && connected.value == kRegisterId);
  ScriptedRegisterLink* link = factory->link();
  ZR24_FUZZ_CHECK(link != nullptr);

  const zr24_driver::OperationHandler handler(&core);
  const std::vector<OperationCase>& cases = operationCases();
  std::size_t steps = 0;
  for (std::string_view step : split(script, kStepSeparator)) {
    if (step.size() < 2 || steps++ == kMaxSteps) break;
    const OperationCase& operation =
        cases[static_cast<std::uint8_t>(step[0]) % cases.size()];
    const std::string request =
        zr24_fuzz::requestText(operation, static_cast<std::uint8_t>(step[1]));
    step.remove_prefix(2);
    link->startStep(split(step, kRecordSeparator));

    gInOperation = true;
    const zr24_driver::OperationExecutionResult result =
        handler.execute(*operation.descriptor, request);
    gInOperation = false;

    // The session is there, back to Ready, and the link carries no operation time-outs.
    const std::optional<zr24_driver::DeviceSession> session = core.getSession(kRegisterId);
    ZR24_FUZZ_CHECK(session.has_value());
    ZR24_FUZZ_CHECK(session->state == zr24_driver::DeviceState::kReady);
    ZR24_FUZZ_CHECK(session->operation == zr24_driver::OperationCode::kNone);
    ZR24_FUZZ_CHECK(!link->deadlineActive());
    ZR24_FUZZ_CHECK(link->ioOverride() == -1);
    // Nothing that changes the fiscal state goes out again while its outcome is unknown. A
    // text document is no fiscal document: its close goes out with the session's attempts.
    const bool textDocument = operation.descriptor->operationCode ==
                              zr24_driver::OperationCode::kPrintTextDocument;
    const int resent = textDocument ? -1 : blindResend(link->frames());
    if (resent >= 0) printFrames("sent again after no reply", operation, resent, link->frames());
    ZR24_FUZZ_CHECK(resent < 0);
    // A success is never answered for a document the register refused or that nobody knows.
    if (result.ok) {
      const int refused = falseSuccessCommand(operation, link->frames());
      if (refused >= 0) printFrames("success after", operation, refused, link->frames());
      ZR24_FUZZ_CHECK(refused < 0);
    }
  }
}

}  // namespace

// An operation allocates much and briefly: a smaller quarantine than the default keeps the
// freed memory in the cache, which nearly doubles the executions a second. Freed memory is
// still poisoned and a use after free within the last 16 MB of frees still found.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr24_fuzz::useScratchLogDirectory();
  zr24_logging::Logger::instance().setDriverLogLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + zr24_fuzz::kClockBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint32_t clock = 0;
  for (std::size_t i = 1; i <= zr24_fuzz::kClockBytes; ++i) {
    clock = (clock << 8) | static_cast<std::uint8_t>(text[i]);
  }
  runSteps(static_cast<std::uint8_t>(text.front()), static_cast<time_t>(clock),
           text.substr(1 + zr24_fuzz::kClockBytes));
  return 0;
}
