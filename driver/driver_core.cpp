/*
 * Connects, disconnects and queries cash registers. Each register's link is kept in transports_
 * and its session in registry_, both keyed by the DeviceID the register reports. A connect opens a
 * transport from the factory, reads the DeviceID and sets the receipt-tape bit. Only then does it
 * store the session and the link. A disconnect closes the link, parks marking codes and the
 * abandoned-document flag in the registry for the next connect, and removes both. Operations reach
 * links through findTransport; ensureKktInfo fills the information cache once.
 */
#include "driver/driver_core.h"

#include <utility>

#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "driver/fn_availability.h"
#include "driver/register_reads.h"
#include "driver/reply_fields.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_kkt_settings.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdReadSettingsCell;
using zr24_protocol::kCmdRegisterInfo;

// Used when the request asks for fewer than one attempt.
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
  // The parked session is taken in the initializer and belongs to this claim until commit or
  // destruction.
  ParkedMarkingKmClaim(DeviceRegistry& registry, std::string deviceId)
      : registry_(registry),
        deviceId_(std::move(deviceId)),
        taken_(registry_.takeParkedMarkingKm(deviceId_)) {}
  ~ParkedMarkingKmClaim() {
    // Nothing goes back when nothing was parked or the connect committed; otherwise the session
    // returns to the park for a later connect.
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
  // Called only after the new session is in the registry, so the taken codes live in one place.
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
    // The success path and the handled failure path both call settle, so only an exception in
    // between reaches the state change below.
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
  // A non-serial link ignores the request's serial fields.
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
  // On a serial link the address field holds the port name and the port field the baud rate, for
  // example "COM3" and 115200.
  session.address = serial ? request.serialPort : request.address;
  session.port = serial ? request.serialBaudRate : request.port;
  session.timeoutMs = request.timeoutMs;
  session.retryCount = attempts;
  session.state = DeviceState::kReady;
  session.operation = OperationCode::kNone;
  session.syncDateTimeEnabled = request.syncDateTimeEnabled;
  session.usePacketMode = request.usePacketMode;
  // Stored normalized, so later checks see only 0, 1 or 2.
  session.printDocOnReceiptPaper =
      normalizePrintDocOnReceiptPaperMode(request.printDocOnReceiptPaper);
  return session;
}

// One register read of the information cache: an awaited command with integer fields.
bool readTyped(const zr24_protocol::Zr24Protocol& protocol, zr24_transport::ITransport& transport,
               std::uint8_t command, std::vector<zr24_protocol::TypedParam> params, int attempts,
               std::string* reply, std::string* error) {
  return protocol.executeCommandTyped(transport, command, params, reply, error,
                                      zr24_protocol::Zr24ExecOptions{true, false, attempts});
}

// The text of a settings cell: its first field, from CP866.
std::string settingsCellText(std::string_view reply) {
  return zr24_protocol::cp866ToUtf8(reply::firstReplyField(reply));
}

// A number read after the echo: the first field behind the first 0x1C (or the whole reply).
bool firstNumberAfterEcho(std::string_view reply, int* out) {
  // False when the reply has no field or the first field is not an integer.
  const std::vector<std::string> fields = reply::splitFs(reply::dropRequestEchoIfPresent(reply));
  return !fields.empty() && reply::toInt(fields.front(), out);
}

}  // namespace

DriverCore::DriverCore(std::shared_ptr<ITransportFactory> transportFactory,
                       std::optional<std::filesystem::path> markFolder)
    : registry_(std::move(markFolder)),
      transportFactory_(std::move(transportFactory)),
      statusResolver_(registry_, protocol_,
                      [this](std::string_view deviceId) { return findTransport(deviceId); }) {
  // A null factory is replaced by the default one, so connectEquipment calls transportFactory_
  // without a check.
  if (!transportFactory_) transportFactory_ = std::make_shared<DefaultTransportFactory>();
}

DriverCore::~DriverCore() = default;

zr24_transport::ITransport* DriverCore::findTransport(std::string_view deviceId) const {
  // The pointer stays owned by transports_ and is valid only until its entry is erased or
  // replaced.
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
  // The factory answers null for a transport kind it cannot serve.
  if (!transport) {
    return OperationResult::failure(kErrorTransportUnavailable,
                                    "Транспорт " + request.transportKind + " недоступен");
  }
  // Declared after the transport: the deadline is cleared before a refused transport dies.
  OperationDeadlineGuard deadline;
  if (request.timeoutMs > 0) deadline.set(*transport, request.timeoutMs);

  std::string error;
  // Only the exact lower-case "com" takes the serial path.
  const bool serial = request.transportKind == "com";
  const bool connected = openLink(*transport, request, serial, &error);
  if (!connected) return OperationResult::failure(kErrorTransportConnect, error);

  // Packet ids and pending silent replies belong to the link: this one starts over, the
  // links of other registers keep theirs.
  zr24_protocol::resetPacketIdSequence(*transport);
  // A retryCount of 0 or less gives 3 attempts, and 5 gives 5. These attempts apply to every
  // command of the connect and are stored in the session.
  const int attempts = request.retryCount < 1 ? kDefaultConnectAttempts : request.retryCount;

  std::string deviceId;
  // The DeviceID comes from the register, not the request, so the link must be open before the
  // registry can be consulted.
  if (!protocol_.connectEquipmentA7RegisterData(*transport, &deviceId, &error, attempts)) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand, error);
  }
  if (deviceId.empty()) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand,
                                    "Failed to obtain EquipmentDeviceId from 0xA7");
  }
  // A register already connected under this DeviceID keeps its existing link; the new link is
  // closed and the connect refused.
  if (registry_.contains(deviceId)) {
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorSessionExists, kTextSessionExists);
  }

  DeviceSession session = buildSession(request, deviceId, serial, attempts);
  // Taken only after the duplicate check, so a refused duplicate never touches the parked codes.
  ParkedMarkingKmClaim parked(registry_, deviceId);
  session.markingKm = parked.session();

  // Bit 7 set keeps documents off the receipt tape (modes 1 and 2).
  const bool suppress = session.printDocOnReceiptPaper > 0;
  if (!zr24_protocol::setPuParameterBit(protocol_, *transport, kPuReceiptTapeBit, suppress,
                                        &error,
                                        zr24_protocol::Zr24ExecOptions{true, false, attempts})) {
    // Returning here destroys parked, which puts the taken marking session back in the park.
    disconnectQuietly(*transport);
    return OperationResult::failure(kErrorDeviceCommand, error);
  }

  // A document abandoned on this register before its last disconnect, by this object or by
  // another one or another process before (its mark file), is still this connection's to
  // cancel.
  session.documentAbandoned = registry_.takeParkedDocumentAbandoned(deviceId);
  registry_.upsert(std::move(session));
  parked.commit();
  // insert_or_assign replaces any link still stored under the same id.
  transports_.insert_or_assign(deviceId, std::move(transport));
  return OperationResult::success(deviceId);
}

OperationResult DriverCore::disconnectEquipment(
    const zr24_contracts::dto::DisconnectEquipmentRequestDto& request) {
  const std::string& deviceId = request.deviceId;
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  // Both lookups fail before any state change, so an unknown id leaves the registry untouched.
  if (!session) return OperationResult::failure(kErrorSessionNotFound, kTextSessionNotFound);
  const auto it = transports_.find(deviceId);
  if (it == transports_.end()) {
    return OperationResult::failure(kErrorTransportUnavailable, kTextTransportNotFound);
  }

  DisconnectOutcome outcome(registry_, deviceId);
  // The state becomes kDisconnecting before the link is closed; from here on, an exception leaves
  // kDisconnectFailed through the guard.
  registry_.setState(deviceId, DeviceState::kDisconnecting, OperationCode::kDisconnectEquipment);
  // Only the flag: nothing goes to the register any more.
  registry_.setPacketModeActive(deviceId, false);
  std::string error;
  // On a failed close the session and link stay, so the disconnect can be repeated, and the error
  // becomes the session's last error.
  if (!it->second->disconnect(&error)) {
    registry_.setState(deviceId, DeviceState::kDisconnectFailed,
                       OperationCode::kDisconnectEquipment);
    registry_.setLastError(deviceId, kErrorTransportDisconnect, error);
    outcome.settle();
    return OperationResult::failure(kErrorTransportDisconnect, error);
  }
  // What is parked comes from the snapshot taken on entry.
  if (holdsMarkingCodes(session->markingKm)) registry_.parkMarkingKm(deviceId, session->markingKm);
  if (session->documentAbandoned) registry_.parkDocumentAbandoned(deviceId);
  // Erasing the entry destroys the transport.
  transports_.erase(it);
  registry_.remove(deviceId);
  outcome.settle();
  return OperationResult::success({});
}

OperationResult DriverCore::equipmentTest(
    const zr24_contracts::dto::EquipmentTestRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kEquipmentTest);
  // A failed begin returns its failure before anything is sent.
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

bool DriverCore::ensureKktInfo(std::string_view deviceId, std::string* error) {
  std::string ignoredError;
  // A null error pointer is allowed; errorText then writes to a local that is discarded.
  std::string& errorText = error != nullptr ? *error : ignoredError;
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) {
    errorText = kTextSessionNotFound;
    return false;
  }
  // A loaded cache answers at once without touching the register.
  if (session->kktInfo.loaded) return true;
  zr24_transport::ITransport* transport = findTransport(deviceId);
  if (transport == nullptr) {
    errorText = kTextTransportNotFound;
    return false;
  }
  const bool fnUsable = fn_availability::isFnAvailable(*session);
  // Unlike connect, a retryCount below 1 means one attempt here.
  const int attempts = session->retryCount < 1 ? 1 : session->retryCount;

  std::string markingReply;
  std::string firmwareReply;
  std::string unused;
  std::string address2;
  std::string address3;
  std::string saleLocation;
  std::string automaticNumber;
  std::string fnsUrl;
  std::string senderEmail;
  struct Read {
    std::uint8_t command;
    int first;
    int second;  // -1: a command with one field
    std::string* reply;
  };
  // Rows run in order, and the first failure returns before any cache change. loaded therefore
  // stays false, and the next call reads every row again.
  const Read reads[] = {
      {kCmdRegisterInfo, 23, -1, &markingReply},
      {kCmdRegisterInfo, 70, -1, &firmwareReply},
      {kCmdReadSettingsCell, 30, 0, &unused},
      {kCmdReadSettingsCell, 30, 1, &unused},
      {kCmdReadSettingsCell, 30, 2, &address2},
      {kCmdReadSettingsCell, 30, 3, &address3},
      {kCmdReadSettingsCell, 85, 0, &saleLocation},
      {kCmdReadSettingsCell, 70, 0, &automaticNumber},
      {kCmdReadSettingsCell, 83, 0, &fnsUrl},
      {kCmdReadSettingsCell, 82, 0, &senderEmail},
  };
  for (const Read& read : reads) {
    std::vector<zr24_protocol::TypedParam> params{read.first};
    if (read.second >= 0) params.emplace_back(read.second);
    if (!readTyped(protocol_, *transport, read.command, std::move(params), attempts, read.reply,
                   &errorText)) {
      return false;
    }
  }
  // The serial number is optional: it stays empty when the register does not give it.
  const std::optional<RegisterInfoItem> serial =
      readRegisterInfo(protocol_, *transport, kRegisterInfoSerialNumber, attempts, &errorText);
  std::string fnReply;
  // The FN read runs only when isFnAvailable allows it; otherwise defaults fill the FFD versions
  // below.
  if (fnUsable && !readTyped(protocol_, *transport, kCmdFnData, {14}, attempts,
                             &fnReply, &errorText)) {
    return false;
  }

  KktInfoCache info;
  const std::string firstLine = settingsCellText(address2);
  const std::string secondLine = settingsCellText(address3);
  // "Street 1" and "Office 2" give "Street 1{nl}Office 2"; an empty second line leaves the first
  // alone.
  info.saleAddress = secondLine.empty() ? firstLine : firstLine + "{nl}" + secondLine;
  const std::vector<std::string> markingFields = reply::fieldsFromResponse(markingReply, "23");
  int markingMask = 0;
  // Marking is on only when the reply to 23 has at least three fields and the third is an integer
  // with bit 0x02 set, for example 2 or 3 but not 1.
  info.isMarking = markingFields.size() >= 3 && reply::toInt(markingFields[2], &markingMask) &&
                   (markingMask & 0x02) != 0;
  if (fnUsable) {
    info.ffdVersionFn = reply::extractFfdVersionFn(fnReply);
    info.ffdVersionKkt = reply::extractFfdVersionKkt(fnReply);
  } else {
    fn_availability::applyKktInfoCacheFnDefaults(info);
  }
  info.saleLocation = settingsCellText(saleLocation);
  info.automaticNumber = settingsCellText(automaticNumber);
  info.fnsUrl = settingsCellText(fnsUrl);
  info.senderEmail = settingsCellText(senderEmail);
  info.firmwareVersion = reply::firstReplyField(firmwareReply, "70");
  info.kktSerialNumber = serial ? serial->first() : std::string();
  info.loaded = true;
  return registry_.updateKktInfo(deviceId, info);
}

OperationResult DriverCore::getLineLength(std::string_view deviceId) {
  DeviceOperation operation(*this, deviceId, OperationCode::kGetLineLength);
  if (!operation.begin()) return operation.failure<OperationResult>();
  operation.markBusy();

  // The cached firmware is used even when the rest of the cache is not loaded.
  std::string firmware = operation.session().kktInfo.firmwareVersion;
  if (firmware.empty()) {
    const std::optional<RegisterInfoItem> item =
        readRegisterInfo(protocol_, operation.transport(), kRegisterInfoFirmware,
                         operation.attempts());
    // A failed or empty firmware read leaves firmware empty and the cache unchanged, and the width
    // is then asked of the register.
    if (item && !item->fields.empty()) {
      firmware = item->fields.front();
      KktInfoCache info = operation.session().kktInfo;
      info.firmwareVersion = firmware;
      // Only the firmware is known: the next information read still reads everything.
      info.loaded = false;
      registry_.updateKktInfo(deviceId, info);
    }
  }
  // Firmware starting "570", such as "570.12", answers "44" without further commands.
  if (firmware.size() > 2 && firmware.compare(0, 3, "570") == 0) {
    return OperationResult::success("44");
  }

  std::string reply;
  std::string error;
  if (!readTyped(protocol_, operation.transport(), kCmdReadSettingsCell, {7, 0},
                 operation.attempts(), &reply, &error)) {
    return operation.commandFailed<OperationResult>(error);
  }
  int font = 0;
  // An unreadable font answer counts as font 0.
  if (!firstNumberAfterEcho(reply, &font)) font = 0;
  // Font 2 asks register information 18 with parameter 4; any other font uses 0.
  if (!readTyped(protocol_, operation.transport(), kCmdRegisterInfo,
                 {18, font == 2 ? 4 : 0}, operation.attempts(), &reply, &error)) {
    return operation.commandFailed<OperationResult>(error);
  }
  int width = 0;
  // Unlike the font, an unreadable width fails the operation.
  if (!firstNumberAfterEcho(reply, &width)) {
    return operation.commandFailed<OperationResult>("Invalid response for 0x02|18|x");
  }
  return OperationResult::success(std::to_string(width));
}

}  // namespace zr24_driver
