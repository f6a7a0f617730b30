// Shared pieces of the driver tests: a transport wrapper that records what the core does to
// it (deadlines, overrides, disconnects) and can fail or throw on demand, its factory, the
// friend that reaches the core's registry, and connect requests for the emulator.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/device_request_dto.h"
#include "driver/device_registry.h"
#include "driver/driver_core.h"
#include "driver/transport_factory.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "transport/transport.h"

namespace zr24_driver {

// The tests' way into the core's registry (declared a friend by DriverCore).
class DriverCoreTestAccess {
 public:
  static DeviceRegistry& registry(DriverCore& core) { return core.registry_; }
  static std::size_t transportCount(const DriverCore& core) { return core.transports_.size(); }
};

}  // namespace zr24_driver

namespace zr24_transport {

// The kind by its name in test output.
inline void PrintTo(FailureKind kind, std::ostream* out) { *out << failureKindName(kind); }

}  // namespace zr24_transport

namespace zr24_driver_test {

using zr24_transport::FailureKind;

// A failure of a command whose reply never came (its own failure, before anything was read
// back): the register may have acted.
inline bool isLostReply(FailureKind kind) {
  return kind == FailureKind::kNoReply || kind == FailureKind::kLinkLost ||
         kind == FailureKind::kTimedOut;
}

// The register id the emulator reports unless a test gives it another.
inline constexpr char kRegisterId[] = "ZR24EMU0000000000001";

// What happened to the probe transports of one factory, and what they are to do next.
struct TransportLog {
  int created = 0;
  int destroyed = 0;
  int deadlinesSet = 0;
  int deadlinesCleared = 0;
  bool deadlineActive = false;
  int overridesSet = 0;
  int overridesCleared = 0;
  int overrideMs = -1;
  std::vector<int> overrideHistory;  // every I/O time-out override set, oldest first
  int disconnects = 0;
  std::vector<std::string> events;  // "deadline", "clear-deadline", "disconnect", "destroy"

  std::string failDisconnectWith;  // not empty: disconnect fails with this text
  bool throwOnNextSend = false;
  // Above 0: I/O time-out overrides reach the real transport cut to this (they are recorded
  // as the core set them), so that a test of lost replies need not wait out the long waits
  // of the shift and document commands.
  int overrideCapMs = 0;
};

// A real transport underneath; the core sees this wrapper.
class ProbeTransport final : public zr24_transport::ITransport {
 public:
  ProbeTransport(std::unique_ptr<zr24_transport::ITransport> inner,
                 std::shared_ptr<TransportLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {
    ++log_->created;
  }
  ~ProbeTransport() override {
    ++log_->destroyed;
    log_->events.push_back("destroy");
  }

  bool connect(std::string_view address, int portOrBaud, int timeoutMs,
               std::string* error) override {
    return inner_->connect(address, portOrBaud, timeoutMs, error);
  }
  bool connectSerial(const zr24_transport::SerialConnectionParameters& parameters,
                     std::string* error) override {
    return inner_->connectSerial(parameters, error);
  }
  bool disconnect(std::string* error) override {
    ++log_->disconnects;
    log_->events.push_back("disconnect");
    if (!log_->failDisconnectWith.empty()) {
      if (error != nullptr) *error = log_->failDisconnectWith;
      return false;
    }
    return inner_->disconnect(error);
  }
  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (log_->throwOnNextSend) {
      log_->throwOnNextSend = false;
      throw std::runtime_error("send exploded");
    }
    return inner_->sendBytes(bytes, error);
  }
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    return inner_->receiveByte(byte, error);
  }
  bool drainReceiveBuffer(int timeMs, std::string* error) override {
    return inner_->drainReceiveBuffer(timeMs, error);
  }
  int availableReceiveBytes() const override { return inner_->availableReceiveBytes(); }
  bool reconnect(std::string* error) override { return inner_->reconnect(error); }
  bool isConnected() const override { return inner_->isConnected(); }
  void setOperationDeadline(zr24_driver::OperationDeadline deadline) override {
    ++log_->deadlinesSet;
    log_->deadlineActive = deadline.active;
    log_->events.push_back("deadline");
    inner_->setOperationDeadline(deadline);
  }
  void clearOperationDeadline() override {
    ++log_->deadlinesCleared;
    log_->deadlineActive = false;
    log_->events.push_back("clear-deadline");
    inner_->clearOperationDeadline();
  }
  void setIoTimeoutOverrideMs(int timeoutMs) override {
    ++log_->overridesSet;
    log_->overrideMs = timeoutMs;
    log_->overrideHistory.push_back(timeoutMs);
    inner_->setIoTimeoutOverrideMs(log_->overrideCapMs > 0 && timeoutMs > log_->overrideCapMs
                                       ? log_->overrideCapMs
                                       : timeoutMs);
  }
  void clearIoTimeoutOverride() override {
    ++log_->overridesCleared;
    log_->overrideMs = -1;
    inner_->clearIoTimeoutOverride();
  }

 private:
  std::unique_ptr<zr24_transport::ITransport> inner_;
  std::shared_ptr<TransportLog> log_;
};

// Wraps every transport of the default factory in a ProbeTransport sharing one log.
class ProbeTransportFactory final : public zr24_driver::ITransportFactory {
 public:
  explicit ProbeTransportFactory(std::shared_ptr<TransportLog> log) : log_(std::move(log)) {}
  std::unique_ptr<zr24_transport::ITransport> create(std::string_view kind) const override {
    std::unique_ptr<zr24_transport::ITransport> inner = defaults_.create(kind);
    if (!inner) return nullptr;
    return std::make_unique<ProbeTransport>(std::move(inner), log_);
  }

 private:
  zr24_driver::DefaultTransportFactory defaults_;
  std::shared_ptr<TransportLog> log_;
};

inline zr24_contracts::dto::ConnectEquipmentRequestDto tcpConnectRequest(int port) {
  zr24_contracts::dto::ConnectEquipmentRequestDto request;
  request.deviceId = "dev-1";
  request.transportKind = "tcp";
  request.address = "127.0.0.1";
  request.port = port;
  request.timeoutMs = 1500;
  request.retryCount = 3;
  request.syncDateTimeEnabled = true;
  request.usePacketMode = true;
  request.printDocOnReceiptPaper = 0;
  return request;
}

// Commands the emulator received, in order, as their codes.
inline std::vector<int> receivedCommands(const zr24_emulator::RegisterEmulator& emulator) {
  std::vector<int> commands;
  for (const auto& request : emulator.requests()) commands.push_back(request.command);
  return commands;
}

}  // namespace zr24_driver_test
