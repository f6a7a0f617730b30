// OperationFN: registration and re-registration of the register with its fiscal storage
// (0x60), and closing of the fiscal storage (0x71). Both commands change the fiscal storage
// for good, so each is sent once; when its reply is lost the storage's state decides the
// answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device_operation.h"
#include "driver/driver_core.h"
#include "driver/fiscal_registration.h"
#include "driver/fiscal_validation.h"
#include "driver/reply_fields.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdRegisterInfo;

using zr24_contracts::dto::OperationFnRequestDto;
using zr24_contracts::dto::ParametersFiscalDto;

constexpr int kOperationTypeClose = 3;
constexpr int kCurrentFnUnusableBit = 0x02;
constexpr int kCurrentDocumentOpenBit = 0x04;

constexpr int kDocumentOpenCode = 15;
constexpr std::string_view kDocumentOpenText = "Открыт документ, операция невозможна";
constexpr int kFnInactiveCode = 2005;
constexpr std::string_view kFnInactiveText = "Фискальный накопитель не активен";
constexpr int kUnsentDocumentsCode = 2017;
constexpr std::string_view kUnsentDocumentsText =
    "Невозможно закрыть ФН: имеются неотправленные документы в ОФД";
constexpr std::string_view kDefaultCashierName = "Администратор";
constexpr std::string_view kOutcomeUnknownText =
    ". Состояние фискального накопителя прочитать не удалось: операция могла быть выполнена";

constexpr int kInfoSerialNumber = 1;
constexpr int kInfoFirmware = 70;
constexpr int kFnInfoLastDocument = 5;
constexpr int kFnInfoUnsentDocuments = 7;

// One 0x02 or 0x78 request with its sub-number; the reply data in *reply.
bool readInfo(DeviceOperation& operation, std::uint8_t command, int number, std::string* reply,
              std::string* error) {
  return operation.protocol().executeCommandTyped(operation.transport(), command, {number}, reply,
                                                  error, operation.awaited());
}

// What shows whether 0x60 or 0x71 took effect: whether the fiscal storage is usable, and
// the number of its last document (known only while it is usable and the register tells).
struct FnState {
  bool usable = false;
  std::optional<int> lastDocument;
};

std::optional<int> readLastDocument(DeviceOperation& operation) {
  std::string reply;
  std::string error;
  if (!readInfo(operation, kCmdFnData, kFnInfoLastDocument, &reply, &error)) return std::nullopt;
  int number = 0;
  if (!reply::toInt(reply::firstReplyField(reply, std::to_string(kFnInfoLastDocument)), &number)) {
    return std::nullopt;
  }
  return number;
}

// The state before the command: the status words were read by the status preparation.
FnState stateBefore(DeviceOperation& operation) {
  FnState state;
  state.usable = (operation.session().statusCache.cStatus & kCurrentFnUnusableBit) == 0;
  if (state.usable) state.lastDocument = readLastDocument(operation);
  return state;
}

// The state read again after the command got no answer; none when the register cannot be read.
std::optional<FnState> stateAfter(DeviceOperation& operation) {
  int fatal = 0;
  int current = 0;
  int document = 0;
  std::string error;
  if (!operation.protocol().getStatusFlags(operation.transport(), &fatal, &current, &document,
                                           &error, operation.attempts())) {
    return std::nullopt;
  }
  FnState state;
  state.usable = (current & kCurrentFnUnusableBit) == 0;
  if (state.usable) state.lastDocument = readLastDocument(operation);
  return state;
}

enum class Outcome { kDone, kNotDone, kUnknown };

// A registration leaves the storage usable, a closing leaves it unusable; a storage whose
// usability did not change tells by its last document number (each command makes one).
Outcome judgeOutcome(const FnState& before, const FnState& after, bool closing) {
  const bool expectedUsable = !closing;
  if (before.usable != expectedUsable && after.usable == expectedUsable) return Outcome::kDone;
  if (before.lastDocument && after.lastDocument) {
    return *after.lastDocument > *before.lastDocument ? Outcome::kDone : Outcome::kNotDone;
  }
  if (before.usable == after.usable && before.usable != expectedUsable) return Outcome::kNotDone;
  return Outcome::kUnknown;
}

// Sends the irreversible command once. A refusal of the register means it did nothing; a
// reply that did not come is checked against the storage's state: a command carried out is a
// success whatever happened to its reply.
template <typename Send>
OperationResult sendOnce(DeviceOperation& operation, bool closing, Send send) {
  const FnState before = stateBefore(operation);
  std::string error;
  if (send(&error)) return OperationResult::success({});
  if (zr24_protocol::isDeviceErrorText(error)) {
    return operation.commandFailed<OperationResult>(error);
  }
  const std::optional<FnState> after = stateAfter(operation);
  if (!after)
    return operation.commandFailed<OperationResult>(error + std::string(kOutcomeUnknownText));
  switch (judgeOutcome(before, *after, closing)) {
    case Outcome::kDone:
      return OperationResult::success({});
    case Outcome::kNotDone:
      return operation.commandFailed<OperationResult>(error);
    case Outcome::kUnknown:
      break;
  }
  return operation.commandFailed<OperationResult>(error + std::string(kOutcomeUnknownText));
}

std::string operatorText(const ParametersFiscalDto& p) {
  return formatOperatorName(
      p.cashierName.empty() ? kDefaultCashierName : std::string_view(p.cashierName), p.cashierInn);
}

OperationResult closeFiscalStorage(DeviceOperation& operation,
                                   const OperationFnRequestDto& request) {
  const ParametersFiscalDto& p = request.parametersFiscal;
  if (!operation.session().statusCache.cStatusBit5Clear) {
    return operation.refuse<OperationResult>(kFnInactiveCode, std::string(kFnInactiveText));
  }
  if (!p.isOffline) {
    std::string reply;
    std::string error;
    if (!readInfo(operation, kCmdFnData, kFnInfoUnsentDocuments, &reply, &error)) {
      return operation.commandFailed<OperationResult>(error);
    }
    const std::vector<std::string> fields =
        reply::fieldsFromResponse(reply, std::to_string(kFnInfoUnsentDocuments));
    int unsent = 0;
    if (fields.size() >= 2 && reply::toInt(fields[1], &unsent) && unsent > 0) {
      return operation.refuse<OperationResult>(kUnsentDocumentsCode,
                                               std::string(kUnsentDocumentsText));
    }
  }
  const std::string operatorName = operatorText(p);
  return sendOnce(operation, true, [&](std::string* error) {
    zr24_protocol::FnRegistrationResponse response;
    return operation.protocol().closeFn(operation.transport(), operatorName, p.saleAddress,
                                        p.saleLocation, &response, error, 1);
  });
}

// Firmware and FFD versions from the register information when it is cached.
struct RegisterInfo {
  std::string firmware;
  std::string ffdKkt;
  std::string ffdFn;
};

// Fills the cache first when it is not loaded. A failure stores nothing, so the versions
// stay empty and the registration goes on with what the request gives.
RegisterInfo cachedRegisterInfo(DriverCore& core, DeviceOperation& operation) {
  RegisterInfo info;
  core.ensureKktInfo(operation.deviceId(), nullptr);
  if (!operation.refreshSession()) return info;
  const KktInfoCache& cache = operation.session().kktInfo;
  if (!cache.loaded) return info;
  info.firmware = cache.firmwareVersion;
  info.ffdKkt = cache.ffdVersionKkt;
  info.ffdFn = cache.ffdVersionFn;
  return info;
}

OperationResult registerFiscalStorage(DriverCore& core, DeviceOperation& operation,
                                      const OperationFnRequestDto& request) {
  if (!isValidCashierInn(request.parametersFiscal.cashierInn)) {
    return operation.refuse<OperationResult>(kInvalidCashierInnCode,
                                             std::string(kInvalidCashierInnText));
  }
  RegisterInfo info = cachedRegisterInfo(core, operation);
  std::string error;
  if (info.firmware.empty()) {
    std::string reply;
    if (!readInfo(operation, kCmdRegisterInfo, kInfoFirmware, &reply, &error)) {
      return operation.commandFailed<OperationResult>(error);
    }
    info.firmware = reply::firstReplyField(reply, std::to_string(kInfoFirmware));
  }
  OperationFnRequestDto completed = request;
  std::string& ffd = completed.parametersFiscal.ffdVersion;
  if (ffd.empty()) ffd = !info.ffdKkt.empty() ? info.ffdKkt : info.ffdFn;

  const fiscal::FnRegistrationBuildResult built =
      fiscal::buildFnRegistrationWireParams(completed, info.firmware);
  if (!built.ok) return operation.refuse<OperationResult>(built.code, built.message);

  std::string serialReply;
  if (!readInfo(operation, kCmdRegisterInfo, kInfoSerialNumber, &serialReply, &error)) {
    return operation.commandFailed<OperationResult>(error);
  }
  const std::string serial = reply::firstReplyField(serialReply, std::to_string(kInfoSerialNumber));
  const zr24_protocol::FnRegistrationWireParams& wire = built.wireParams;
  if (!serial.empty() && !fiscal::validateKktRegNumber(serial, wire.inn, wire.kktNumber)) {
    return operation.refuse<OperationResult>(fiscal::kInvalidRegNumberCode,
                                             std::string(fiscal::kInvalidRegNumberText));
  }
  return sendOnce(operation, false, [&](std::string* sendError) {
    zr24_protocol::FnRegistrationResponse response;
    return operation.protocol().registerOrReregisterFn(operation.transport(), wire, &response,
                                                       sendError, 1);
  });
}

}  // namespace

OperationResult DriverCore::operationFn(const OperationFnRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kOperationFn);
  if (!operation.begin()) return operation.failure<OperationResult>();
  // The status preparation has just refreshed the status words.
  if (!operation.refreshSession()) {
    return operation.refuse<OperationResult>(kErrorSessionNotFound, kTextSessionNotFound);
  }
  if ((operation.session().statusCache.cStatus & kCurrentDocumentOpenBit) != 0) {
    return operation.refuse<OperationResult>(kDocumentOpenCode, std::string(kDocumentOpenText));
  }
  operation.markBusy();
  OperationResult result = request.operationType == kOperationTypeClose
                               ? closeFiscalStorage(operation, request)
                               : registerFiscalStorage(*this, operation, request);
  if (result.ok) {
    // The FFD version and the registration data may have changed: the next operation that
    // needs the register information reads it again.
    if (std::optional<DeviceSession> session = registry_.get(request.deviceId)) {
      KktInfoCache stale = session->kktInfo;
      stale.loaded = false;
      registry_.updateKktInfo(request.deviceId, stale);
    }
  }
  return result;
}

}  // namespace zr24_driver
