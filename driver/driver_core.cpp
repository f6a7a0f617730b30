#include "driver/driver_core.h"

#include <utility>

#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "protocol/zr24_kkt_settings.h"

namespace zr24_driver {
namespace {

constexpr int kDefaultConnectAttempts = 3;

// Closes a link that is given up; its error text is of no further use.
void disconnectQuietly(zr24_transport::ITransport& transport) {
  std::string ignored;
  transport.disconnect(&ignored);
}

// The marking-code session that a connect took from the park goes back there unless the
// connect succeeds, so codes checked before a reconnect are not lost to a failed one.
class ParkedMarkingKmClaim {
 public:
  ParkedMarkingKmClaim(DeviceRegistry& registry, std::string deviceId)
      : registry_(registry),
        deviceId_(std::move(deviceId)),
        taken_(registry_.takeParkedMarkingKm(deviceId_)) {}
  ~ParkedMarkingKmClaim() {
    if (!taken_ || committed_) return;
    try {
      registry_.parkMarkingKm(deviceId_, std::move(*taken_));
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
  ParkedMarkingKmClaim(const ParkedMarkingKmClaim&) = delete;
  ParkedMarkingKmClaim& operator=(const ParkedMarkingKmClaim&) = delete;

  // The taken session, or a fresh closed one when nothing was parked.
  MarkingKmSession session() const { return taken_ ? *taken_ : MarkingKmSession{}; }
  void commit() { committed_ = true; }

 private:
  DeviceRegistry& registry_;
  std::string deviceId_;
  std::optional<MarkingKmSession> taken_;
  bool committed_ = false;
};

// A session whose disconnect left by an exception is marked as failed to disconnect rather
// than staying in kDisconnecting.
class DisconnectOutcome {
 public:
  DisconnectOutcome(DeviceRegistry& registry, std::string_view deviceId)
      : registry_(registry), deviceId_(deviceId) {}
  ~DisconnectOutcome() {
    if (settled_) return;
    try {
      registry_.setState(deviceId_, DeviceState::kDisconnectFailed,
                         OperationCode::kDisconnectEquipment);
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
  DisconnectOutcome(const DisconnectOutcome&) = delete;
  DisconnectOutcome& operator=(const DisconnectOutcome&) = delete;
  void settle() { settled_ = true; }

 private:
  DeviceRegistry& registry_;
  std::string deviceId_;
  bool settled_ = false;
};

// Opens the link: exactly "com" is a serial line with the request's port and speed, 8N1 and
// its time-out for I/O; every other kind connects to the request's address and port.
bool openLink(zr24_transport::ITransport& transport,
              const zr24_contracts::dto::ConnectEquipmentRequestDto& request, bool serial,
              std::string* error) {
  if (!serial) return transport.connect(request.address, request.port, request.timeoutMs, error);
  zr24_transport::SerialConnectionParameters parameters;
  parameters.portName = request.serialPort;
  parameters.baudRate = request.serialBaudRate;
  parameters.dataBits = 8;
  parameters.parity = 0;
  parameters.stopBits = 1;
  parameters.ioTimeoutMs = request.timeoutMs;
  parameters.readTimeoutMs = 0;
  parameters.writeTimeoutMs = 0;
  return transport.connectSerial(parameters, error);
}

bool holdsMarkingCodes(const MarkingKmSession& session) {
  return session.open || !session.lastMarkingCode.empty() || !session.entries.empty();
}

DeviceSession buildSession(const zr24_contracts::dto::ConnectEquipmentRequestDto& request,
                           std::string deviceId, bool serial, int attempts) {
  DeviceSession session;
  session.deviceId = std::move(deviceId);
  session.address = serial ? request.serialPort : request.address;
  session.port = serial ? request.serialBaudRate : request.port;
  session.timeoutMs = request.timeoutMs;
  session.retryCount = attempts;
  session.state = DeviceState::kReady;
  session.operation = OperationCode::kNone;
  session.syncDateTimeEnabled = request.syncDateTimeEnabled;
  session.usePacketMode = request.usePacketMode;
  session.printDocOnReceiptPaper =
      normalizePrintDocOnReceiptPaperMode(request.printDocOnReceiptPaper);
  return session;
}

}  // namespace

DriverCore::DriverCore(std::shared_ptr<ITransportFactory> transportFactory)
    : transportFactory_(std::move(transportFactory)),
      statusResolver_(registry_, protocol_,
                      [this](std::string_view deviceId) { return findTransport(deviceId); }) {
  if (!transportFactory_) transportFactory_ = std::make_shared<DefaultTransportFactory>();
}

DriverCore::~DriverCore() = default;

zr24_transport::ITransport* DriverCore::findTransport(std::string_view deviceId) const {
  const auto it = transports_.find(std::string(deviceId));
  return it == transports_.end() ? nullptr : it->second.get();
}

std::optional<DeviceSession> DriverCore::getSession(std::string_view deviceId) const {
  return registry_.get(deviceId);
}

StatusResult DriverCore::prepareDeviceStatus(std::string_view deviceId, OperationCode code,
                                             StatusPrepMode mode) {
  return statusResolver_.prepareForOperation(deviceId, code, mode);
}

OperationResult DriverCore::connectEquipment(
    const zr24_contracts::dto::ConnectEquipmentRequestDto& request) {
  std::unique_ptr<zr24_transport::ITransport> transport =
      transportFactory_->create(request.transportKind);
  if (!transport) {
    return OperationResult::failure(kErrorTransportUnavailable,
                                    "Транспорт " + request.transportKind + " недоступен");
  }
  // Declared after the transport: the deadline is cleared before a refused transport dies.
  OperationDeadlineGuard deadline;
  if (request.timeoutMs > 0) deadline.set(*transport, request.timeoutMs);

  std::string error;
  const bool serial = request.transportKind == "com";
  const bool connected = openLink(*transport, request, serial, &error);
  if (!connected) return OperationResult::failure(kErrorTransportConnect, error);

  // Packet ids and pending silent replies belong to the process: every register starts over.
  zr24_protocol::resetPacketIdSequence();
  const int attempts = request.retryCount < 1 ? kDefaultConnectAttempts : request.retryCount;

  std::string deviceId;
  if (!protocol_.connectEquipmentA7RegisterData(*transport, &deviceId, &error, attempts)) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand, error);
  }
  if (deviceId.empty()) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand,
                                    "Failed to obtain EquipmentDeviceId from 0xA7");
  }
  if (registry_.contains(deviceId)) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorSessionExists, kTextSessionExists);
  }

  DeviceSession session = buildSession(request, deviceId, serial, attempts);
  ParkedMarkingKmClaim parked(registry_, deviceId);
  session.markingKm = parked.session();

  // Bit 7 set keeps documents off the receipt tape (modes 1 and 2).
  const bool suppress = session.printDocOnReceiptPaper > 0;
  if (!zr24_protocol::setPuParameterBit(protocol_, *transport, kPuReceiptTapeBit, suppress,
                                        &error,
                                        zr24_protocol::Zr24ExecOptions{true, false, attempts})) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand, error);
  }

  registry_.upsert(std::move(session));
  parked.commit();
  transports_.insert_or_assign(deviceId, std::move(transport));
  return OperationResult::success(deviceId);
}

OperationResult DriverCore::disconnectEquipment(
    const zr24_contracts::dto::DisconnectEquipmentRequestDto& request) {
  const std::string& deviceId = request.deviceId;
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return OperationResult::failure(kErrorSessionNotFound, kTextSessionNotFound);
  const auto it = transports_.find(deviceId);
  if (it == transports_.end()) {
    return OperationResult::failure(kErrorTransportUnavailable, kTextTransportNotFound);
  }

  DisconnectOutcome outcome(registry_, deviceId);
  registry_.setState(deviceId, DeviceState::kDisconnecting, OperationCode::kDisconnectEquipment);
  // Only the flag: nothing goes to the register any more.
  registry_.setPacketModeActive(deviceId, false);
  std::string error;
  if (!it->second->disconnect(&error)) {
    registry_.setState(deviceId, DeviceState::kDisconnectFailed,
                       OperationCode::kDisconnectEquipment);
    registry_.setLastError(deviceId, kErrorTransportDisconnect, error);
    outcome.settle();
    return OperationResult::failure(kErrorTransportDisconnect, error);
  }
  if (holdsMarkingCodes(session->markingKm)) registry_.parkMarkingKm(deviceId, session->markingKm);
  transports_.erase(it);
  registry_.remove(deviceId);
  outcome.settle();
  return OperationResult::success({});
}

OperationResult DriverCore::equipmentTest(
    const zr24_contracts::dto::EquipmentTestRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kEquipmentTest);
  if (!operation.begin()) return operation.failure<OperationResult>();
  operation.markBusy();
  std::string text;
  std::string error;
  if (!protocol_.runEquipmentTest(operation.transport(), request.fullTest, &text, &error,
                                  operation.attempts())) {
    return operation.commandFailed<OperationResult>(error);
  }
  return OperationResult::success(text);
}

}  // namespace zr24_driver
