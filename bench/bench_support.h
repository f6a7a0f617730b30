// Shared set-up of the driver benchmarks: a register emulator ready to sell with a driver core
// and dispatcher connected to it over loopback TCP, a log home of its own, and a replay link
// that answers the driver from memory with the replies the emulator gave to the same
// requests, so that the driver's own CPU cost can be measured without any I/O.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "driver/transport_factory.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/emulator_frame.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "logging/logger.h"
#include "transport/transport.h"

namespace zr24_bench {

// The driver's file log goes to a folder of the benchmark's own (removed at exit) instead of
// the user's log directory. Call before the first driver call.
inline void useTemporaryLogHome() {
  static const zr24_test::TempFolder home("zr24-bench");
  ::setenv("HOME", home.path().c_str(), 1);
}

// The driver's log level for a benchmark run: 0 writes nothing, 6 (the default) every line.
inline void setDriverLogLevel(int level) {
  zr24_logging::Logger::instance().setDriverLogLevel(level);
}

// Sets the driver's log level for a scope and puts the default (6) back at its end.
class LogLevelScope {
 public:
  explicit LogLevelScope(int level) { setDriverLogLevel(level); }
  ~LogLevelScope() { setDriverLogLevel(6); }
  LogLevelScope(const LogLevelScope&) = delete;
  LogLevelScope& operator=(const LogLevelScope&) = delete;
};

inline zr24_contracts::dto::ConnectEquipmentRequestDto connectRequest(int port, bool packetMode) {
  zr24_contracts::dto::ConnectEquipmentRequestDto connect;
  connect.transportKind = "tcp";
  connect.address = "127.0.0.1";
  connect.port = port;
  connect.timeoutMs = 3000;
  connect.retryCount = 3;
  connect.usePacketMode = packetMode;
  return connect;
}

// The emulator started on loopback TCP with a register ready to sell (FFD 1.2, shift open,
// no marked goods). ok() false with error() when the socket failed.
class ReadyEmulator {
 public:
  ReadyEmulator() {
    if (!emulator_.startTcp(&error_)) return;
    emulator_.withState([](zr24_emulator::DeviceState& s) {
      zr24_emulator::prepareRegisterForChecks(s, zr24_emulator::FfdProfile::kFfd12, false);
    });
    ok_ = true;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  zr24_emulator::RegisterEmulator& emulator() { return emulator_; }
  int port() const { return emulator_.port(); }

 private:
  zr24_emulator::RegisterEmulator emulator_;
  std::string error_;
  bool ok_ = false;
};

// A driver core and its dispatcher; connect() opens a session and keeps its device ID.
class ConnectedDriver {
 public:
  explicit ConnectedDriver(std::shared_ptr<zr24_driver::ITransportFactory> factory = nullptr)
      : core_(std::move(factory)), handler_(&core_) {}

  bool connect(int port, bool packetMode, std::string* error) {
    const zr24_driver::OperationResult connected =
        core_.connectEquipment(connectRequest(port, packetMode));
    if (!connected.ok) {
      *error = connected.message;
      return false;
    }
    deviceId_ = connected.value;
    return true;
  }
  bool disconnect() {
    zr24_contracts::dto::DisconnectEquipmentRequestDto request;
    request.deviceId = deviceId_;
    return core_.disconnectEquipment(request).ok;
  }
  zr24_driver::OperationExecutionResult execute(const zr24_driver::OperationDescriptor& operation,
                                                const std::string& request) {
    return handler_.execute(operation, request);
  }
  zr24_driver::DriverCore& core() { return core_; }
  const std::string& deviceId() const { return deviceId_; }

 private:
  zr24_driver::DriverCore core_;
  zr24_driver::OperationHandler handler_;
  std::string deviceId_;
};

// "<Root version="1.0" deviceId="..."/>"
inline std::string plainRequest(const std::string& root, const std::string& deviceId) {
  return "<" + root + " version=\"1.0\" deviceId=\"" + deviceId + "\"/>";
}

// The register's replies learnt from an emulator run: by command and request data, and by
// command alone for requests whose data changes from run to run (the clock, for one).
class ReplyBook {
 public:
  struct Answer {
    std::string errorCode;
    std::string data;
  };

  // Pairs every reply the emulator recorded with its request (same packet ID and command, in
  // order); the first answer to a request wins.
  void learn(const std::vector<zr24_emulator::RecordedRequest>& requests,
             const std::vector<zr24_emulator::RecordedReply>& replies) {
    std::vector<bool> used(requests.size(), false);
    for (const zr24_emulator::RecordedReply& reply : replies) {
      for (std::size_t i = 0; i < requests.size(); ++i) {
        if (used[i] || requests[i].packetId != reply.packetId ||
            requests[i].commandHex != reply.commandHex) {
          continue;
        }
        used[i] = true;
        const Answer answer{reply.errorCode, reply.data};
        exact_.emplace(reply.commandHex + std::string(requestData(requests[i].frame)), answer);
        byCommand_.emplace(reply.commandHex, answer);
        break;
      }
    }
  }

  // The answer to a request frame (command characters and data as sent); null when the
  // command was never answered.
  const Answer* find(std::string_view commandHex, std::string_view data) const {
    key_.assign(commandHex);
    key_.append(data);
    auto exact = exact_.find(key_);
    if (exact != exact_.end()) return &exact->second;
    auto any = byCommand_.find(key_.substr(0, commandHex.size()));
    return any != byCommand_.end() ? &any->second : nullptr;
  }

  // The data of a request frame: after STX, password, ID and command up to ETX.
  static std::string_view requestData(std::string_view frame) {
    constexpr std::size_t kDataAt = 8;
    if (frame.size() < kDataAt) return {};
    const std::size_t etx = frame.find(zr24_emulator::kEtx, kDataAt);
    return frame.substr(kDataAt, etx == std::string_view::npos ? 0 : etx - kDataAt);
  }

 private:
  std::unordered_map<std::string, Answer> exact_;
  std::unordered_map<std::string, Answer> byCommand_;
  mutable std::string key_;
};

// A transport that answers at once from a ReplyBook: ENQ with ACK, each request frame with
// its learnt reply (error "02" for a command never seen). Nothing is recorded unless asked,
// so that it costs the same on the thousandth check as on the first.
class ReplayLink : public zr24_transport::ITransport {
 public:
  explicit ReplayLink(std::shared_ptr<const ReplyBook> book) : book_(std::move(book)) {}

  bool connect(std::string_view, int, int, std::string*) override {
    connected_ = true;
    return true;
  }
  bool disconnect(std::string*) override {
    connected_ = false;
    return true;
  }
  bool sendBytes(std::string_view bytes, std::string*) override {
    if (bytes.size() == 1 && bytes[0] == zr24_emulator::kEnq) {
      inbound_.push_back(zr24_emulator::kAck);
      return true;
    }
    if (recording) sends.emplace_back(bytes);
    constexpr std::size_t kIdAt = 5;
    constexpr std::size_t kCommandAt = 6;
    if (bytes.size() < 10 || bytes[0] != zr24_emulator::kStx) return true;
    const auto packetId = static_cast<std::uint8_t>(bytes[kIdAt]);
    const std::string_view command = bytes.substr(kCommandAt, 2);
    const ReplyBook::Answer* answer = book_->find(command, ReplyBook::requestData(bytes));
    if (answer == nullptr) {
      ++misses;
      inbound_ += zr24_emulator::encodeReply(packetId, command, "02", {});
      return true;
    }
    inbound_ += zr24_emulator::encodeReply(packetId, command, answer->errorCode, answer->data);
    return true;
  }
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    if (read_ >= inbound_.size()) {
      if (error != nullptr) *error = "Serial read timeout";
      return false;
    }
    *byte = static_cast<std::uint8_t>(inbound_[read_++]);
    if (read_ == inbound_.size()) {
      inbound_.clear();
      read_ = 0;
    }
    return true;
  }
  bool drainReceiveBuffer(int, std::string*) override {
    inbound_.clear();
    read_ = 0;
    return true;
  }
  int availableReceiveBytes() const override { return static_cast<int>(inbound_.size() - read_); }
  bool reconnect(std::string*) override { return true; }
  bool isConnected() const override { return connected_; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}

  bool recording = false;
  std::vector<std::string> sends;  // request frames sent while recording
  int misses = 0;                  // requests answered "02" for want of a learnt reply

 private:
  std::shared_ptr<const ReplyBook> book_;
  std::string inbound_;
  std::size_t read_ = 0;
  bool connected_ = false;
};

// Gives the core a ReplayLink for every kind; last() is the link made most recently.
class ReplayFactory : public zr24_driver::ITransportFactory {
 public:
  explicit ReplayFactory(std::shared_ptr<const ReplyBook> book) : book_(std::move(book)) {}
  std::unique_ptr<zr24_transport::ITransport> create(std::string_view) const override {
    auto link = std::make_unique<ReplayLink>(book_);
    last_ = link.get();
    return link;
  }
  ReplayLink* last() const { return last_; }

 private:
  std::shared_ptr<const ReplyBook> book_;
  mutable ReplayLink* last_ = nullptr;
};

// The command characters of request frames, in order.
inline std::vector<std::string> commandsOf(const std::vector<std::string>& frames) {
  std::vector<std::string> out;
  for (const std::string& frame : frames) out.push_back(frame.substr(6, 2));
  return out;
}
inline std::vector<std::string> commandsOf(
    const std::vector<zr24_emulator::RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& request : requests) out.push_back(request.commandHex);
  return out;
}

inline std::string joined(const std::vector<std::string>& commands) {
  std::string out;
  for (const std::string& command : commands) out += (out.empty() ? "" : " ") + command;
  return out;
}

// A core connected to a ReplayLink whose book was learnt from the emulator running the same
// operations: `operations` runs on the emulator (learning) and then once on the link, and
// the link must send the same commands for the last of them as the emulator received. The
// caller then repeats that last operation on the link.
class ReplayedDriver {
 public:
  // Each operation is run in turn by the callback with the driver; false stops with *error.
  using Script = std::function<bool(ConnectedDriver& driver, std::string* error)>;

  bool prepare(bool packetMode, const Script& warmUp, const Script& measured,
               std::string* error) {
    ReadyEmulator ready;
    if (!ready.ok()) {
      *error = ready.error();
      return false;
    }
    auto book = std::make_shared<ReplyBook>();
    std::vector<std::string> expected;
    {
      ConnectedDriver live;
      if (!live.connect(ready.port(), packetMode, error) || !warmUp(live, error)) return false;
      const auto requestsBefore = ready.emulator().requests().size();
      const auto repliesBefore = ready.emulator().replies().size();
      if (!measured(live, error)) return false;
      ready.emulator().waitAllRepliesWritten(1000);
      const auto requests = ready.emulator().requests();
      const auto replies = ready.emulator().replies();
      const std::vector<zr24_emulator::RecordedRequest> measuredRequests(
          requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore), requests.end());
      // The replies of the measured operation come first: a register read whose answer
      // changed since the warm-up (a settings cell written back, say) gets the later answer.
      book->learn(measuredRequests,
                  std::vector<zr24_emulator::RecordedReply>(
                      replies.begin() + static_cast<std::ptrdiff_t>(repliesBefore), replies.end()));
      book->learn(requests, replies);
      expected = commandsOf(measuredRequests);
    }
    factory_ = std::make_shared<ReplayFactory>(book);
    driver_ = std::make_unique<ConnectedDriver>(factory_);
    if (!driver_->connect(1, packetMode, error) || !warmUp(*driver_, error)) return false;
    link().recording = true;
    const bool ran = measured(*driver_, error);
    link().recording = false;
    if (!ran) return false;
    if (commandsOf(link().sends) != expected || link().misses != 0) {
      *error = "the replay sent other commands than the emulator received: " +
               joined(commandsOf(link().sends)) + " instead of " + joined(expected) + ", " +
               std::to_string(link().misses) + " unknown";
      return false;
    }
    return true;
  }

  ConnectedDriver& driver() { return *driver_; }
  ReplayLink& link() { return *factory_->last(); }
  std::shared_ptr<ReplayFactory> factory() const { return factory_; }

 private:
  std::shared_ptr<ReplayFactory> factory_;
  std::unique_ptr<ConnectedDriver> driver_;
};

// Counts the minor page faults of the calling thread over the measured loop: heap memory
// given back to the system and taken again costs a fault per page, which shows in the CPU
// time but not in an instruction profile. start() before the loop, report() after it.
class PageFaults {
 public:
  void start() { started_ = now(); }
  void report(benchmark::State& state) const {
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(now() - started_), benchmark::Counter::kAvgIterations);
  }

 private:
  static long now() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  }
  long started_ = 0;
};

// Adds the machine's load averages (1, 5, 15 minutes) at the start of the run to the context
// printed above the results.
inline void addLoadAverageToContext() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) {
    benchmark::AddCustomContext("loadavg", std::to_string(load[0]) + " " +
                                               std::to_string(load[1]) + " " +
                                               std::to_string(load[2]));
  }
}

// The main of a driver benchmark program: logs to a folder of its own, the load average in
// the context, then every benchmark the arguments select.
inline int runBenchmarks(int argc, char** argv) {
  useTemporaryLogHome();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  addLoadAverageToContext();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace zr24_bench
