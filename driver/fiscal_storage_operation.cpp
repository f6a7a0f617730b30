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
#include "driver/register_reads.h"
#include "driver/reply_fields.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;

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

constexpr int kFnInfoUnsentDocuments = 7;

// What shows whether 0x60 or 0x71 took effect: whether the fiscal storage is usable, and
// the number of its last document (known only while it is usable and the register tells).
struct FnState {
  bool usable = false;
  std::optional<int> lastDocument;
};

// The storage's state by the current status word; its last document is read while it is usable.
FnState stateOf(DeviceOperation& operation, int currentStatus) {
  FnState state;
  state.usable = (currentStatus & kCurrentFnUnusableBit) == 0;
  if (state.usable) {
    state.lastDocument =
        readFsLastDocument(operation.protocol(), operation.transport(), operation.attempts());
  }
  return state;
}

// A registration leaves the storage usable, a closing leaves it unusable; a storage whose
// usability did not change tells by its last document number (each command makes one). The
// state before the command comes from the status words the status preparation read; the state
// after it is read again, and a register that cannot be read leaves the outcome unknown.
CommandOutcome readBackFnState(DeviceOperation& operation, const FnState& before, bool closing) {
  const std::optional<StatusFlags> flags =
      readStatusFlags(operation.protocol(), operation.transport(), operation.attempts());
  if (!flags) return CommandOutcome::kUnknown;
  const FnState after = stateOf(operation, flags->current);
  const bool expectedUsable = !closing;
  if (before.usable != expectedUsable && after.usable == expectedUsable) {
    return CommandOutcome::kDone;
  }
  if (before.lastDocument && after.lastDocument) {
    return *after.lastDocument > *before.lastDocument ? CommandOutcome::kDone
                                                      : CommandOutcome::kNotDone;
  }
  if (before.usable == after.usable && before.usable != expectedUsable) {
    return CommandOutcome::kNotDone;
  }
  return CommandOutcome::kUnknown;
}

// Sends the irreversible command once. A refusal of the register means it did nothing; a
// reply that did not come is checked against the storage's state: a command carried out is a
// success whatever happened to its reply.
OperationResult sendOnce(DeviceOperation& operation, bool closing, const SendCommand& send) {
  const FnState before = stateOf(operation, operation.session().statusCache.cStatus);
  const SettledCommand sent = sendOnceThenSettle(
      operation.transport(), send, [&] { return readBackFnState(operation, before, closing); });
  if (sent.outcome == CommandOutcome::kDone) return OperationResult::success({});
  return operation.notCarriedOut<OperationResult>(sent, kOutcomeUnknownText);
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
    if (!operation.protocol().executeCommandTyped(operation.transport(), kCmdFnData,
                                                  {kFnInfoUnsentDocuments}, &reply, &error,
                                                  operation.awaited())) {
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
    const std::optional<RegisterInfoItem> firmware = readRegisterInfo(
        operation.protocol(), operation.transport(), kRegisterInfoFirmware, operation.attempts(),
        &error);
    if (!firmware) return operation.commandFailed<OperationResult>(error);
    info.firmware = firmware->first();
  }
  OperationFnRequestDto completed = request;
  std::string& ffd = completed.parametersFiscal.ffdVersion;
  if (ffd.empty()) ffd = !info.ffdKkt.empty() ? info.ffdKkt : info.ffdFn;

  const fiscal::FnRegistrationBuildResult built =
      fiscal::buildFnRegistrationWireParams(completed, info.firmware);
  if (!built.ok) return operation.refuse<OperationResult>(built.code, built.message);

  const std::optional<RegisterInfoItem> serialItem =
      readRegisterInfo(operation.protocol(), operation.transport(), kRegisterInfoSerialNumber,
                       operation.attempts(), &error);
  if (!serialItem) return operation.commandFailed<OperationResult>(error);
  const std::string serial = serialItem->first();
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
