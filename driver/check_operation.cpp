// ProcessCheck and ProcessCorrectionCheck: the operation skeleton around the check-forming
// sequence of driver/check_forming.h.
#include <optional>
#include <string>
#include <utility>

#include "driver/check_forming.h"
#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "driver/driver_core.h"
#include "driver/fn_availability.h"
#include "driver/marking_km_registry.h"
#include "driver/register_reads.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::ProcessCheckRequestDto;
using zr24_contracts::dto::ProcessCheckResponseDto;
using CheckResult = DataOperationResult<ProcessCheckResponseDto>;

constexpr std::string_view kUnknownFfdCorrectionText =
    "Версия ФФД фискального накопителя не прочитана: чек коррекции не сформирован";
constexpr std::string_view kUnknownFfdMarkingText =
    "Версия ФФД фискального накопителя не прочитана: позиция с кодом маркировки не может быть "
    "пробита";

// Puts the transport's I/O time-out back when the operation ends, whatever ended it: the
// engine lifts it for a close awaited without time-out.
class IoTimeoutGuard {
 public:
  explicit IoTimeoutGuard(zr24_transport::ITransport& transport) : transport_(transport) {}
  ~IoTimeoutGuard() {
    try {
      transport_.clearIoTimeoutOverride();
    } catch (...) {
    }
  }
  IoTimeoutGuard(const IoTimeoutGuard&) = delete;
  IoTimeoutGuard& operator=(const IoTimeoutGuard&) = delete;

 private:
  zr24_transport::ITransport& transport_;
};

bool hasMarkedPosition(const ProcessCheckRequestDto& request) {
  for (const zr24_contracts::dto::CheckPositionDto& p : request.checkPackage.positions) {
    if (p.kind != zr24_contracts::dto::CheckPositionKind::TextString &&
        p.kind != zr24_contracts::dto::CheckPositionKind::Barcode && !p.markingCode.empty()) {
      return true;
    }
  }
  return false;
}

// A usable fiscal storage whose FFD version the driver does not know would have the check
// formed by the wrong rules (a correction sent as a sale, a marking code dropped).
std::string unknownFfdRefusal(const ProcessCheckRequestDto& request, const DeviceSession& session) {
  if (!fn_availability::isFnAvailable(session) || !session.kktInfo.ffdVersionFn.empty()) return {};
  if (request.isCorrection) return std::string(kUnknownFfdCorrectionText);
  if (hasMarkedPosition(request)) return std::string(kUnknownFfdMarkingText);
  return {};
}

// The fiscal storage's last document number before the check; a reply without a number (the
// read itself went through) is a failure of its own.
std::optional<int> readDocumentNumber(DeviceOperation& operation, std::string* error) {
  const std::optional<int> number = readFsLastDocument(
      operation.protocol(), operation.transport(), operation.attempts(), error);
  if (!number && operation.transport().lastFailure().kind == zr24_transport::FailureKind::kNone) {
    *error = "Не удалось прочитать номер последнего фискального документа (0x78)";
  }
  return number;
}

// Marked positions under FFD 1.2 have their codes checked and accepted on the register,
// unless 1C did so; each marked position looks the code up in a fresh session copy, so that
// a code accepted for an earlier position is not checked again.
void installMarkingHook(CheckFormingContext& context) {
  context.ensureMarkingCode = [&context](std::string_view code, int measure, double quantity,
                                         int attempts) {
    MarkingCodeReadiness ready;
    std::optional<DeviceSession> fresh = context.registry->get(context.deviceId);
    const DeviceSession& session = fresh ? *fresh : context.session;
    ready.ok = MarkingKmRegistry::ensureKmReadyForCheck(
        *context.registry, context.deviceId, session, *context.protocol, *context.transport, code,
        measure, quantity, attempts, &ready.entry, &ready.error);
    return ready;
  };
}

// After a registered check the marking-code session of the register is closed; its outcome
// does not change the answer.
void afterCheckCommitted(CheckFormingContext& context) {
  std::optional<DeviceSession> fresh = context.registry->get(context.deviceId);
  DeviceSession session = fresh ? *fresh : context.session;
  std::string ignored;
  MarkingKmRegistry::closeSession(*context.registry, context.deviceId, session,
                                  *context.protocol, *context.transport, true, &ignored);
}

}  // namespace

CheckResult DriverCore::processCheck(const ProcessCheckRequestDto& request) {
  return processFormingCheck(ProcessCheckRequestDto(request), OperationCode::kProcessCheck, false);
}

CheckResult DriverCore::processCheck(ProcessCheckRequestDto&& request) {
  return processFormingCheck(std::move(request), OperationCode::kProcessCheck, false);
}

CheckResult DriverCore::processCorrectionCheck(const ProcessCheckRequestDto& request) {
  return processFormingCheck(ProcessCheckRequestDto(request),
                             OperationCode::kProcessCorrectionCheck, true);
}

CheckResult DriverCore::processCorrectionCheck(ProcessCheckRequestDto&& request) {
  return processFormingCheck(std::move(request), OperationCode::kProcessCorrectionCheck, true);
}

// Takes the request over: a check of a few hundred positions is not copied again.
CheckResult DriverCore::processFormingCheck(ProcessCheckRequestDto request, OperationCode code,
                                            bool correction) {
  DeviceOperation operation(*this, request.deviceId, code);
  if (!operation.begin()) return operation.failure<CheckResult>();
  std::string error;
  if (!ensureKktInfo(request.deviceId, &error)) return operation.commandFailed<CheckResult>(error);
  if (!operation.refreshSession()) {
    return operation.refuse<CheckResult>(kErrorSessionNotFound, kTextSessionNotFound);
  }
  // Information cached before any status was read may lack the FFD version of a storage
  // that is usable now: read it once more.
  if (fn_availability::isFnAvailable(operation.session()) &&
      operation.session().kktInfo.ffdVersionFn.empty()) {
    KktInfoCache stale = operation.session().kktInfo;
    stale.loaded = false;
    registry_.updateKktInfo(request.deviceId, stale);
    if (!ensureKktInfo(request.deviceId, &error) || !operation.refreshSession()) {
      return operation.commandFailed<CheckResult>(error);
    }
  }

  request.isCorrection = correction;
  std::string refusal = validateCheckRequest(request);
  if (refusal.empty()) refusal = unknownFfdRefusal(request, operation.session());
  if (!refusal.empty()) return operation.fail<CheckResult>(kErrorDeviceCommand, refusal);

  operation.markBusy();
  IoTimeoutGuard ioGuard(operation.transport());
  std::string deviceId = request.deviceId;
  CheckFormingContext context(std::move(deviceId), std::move(request), operation.session(),
                              &operation.transport(), &protocol_, &registry_);
  ReceiptTapeScope tape(operation);
  if (!context.request.electronically) {
    const bool suppress = resolveReceiptTapeSuppressPrint(
        std::nullopt, context.session.printDocOnReceiptPaper, ReceiptTapePrintContext::kCheck);
    if (!tape.apply(suppress, &error)) return operation.commandFailed<CheckResult>(error);
  }
  if (fn_availability::isFnAvailable(context.session)) {
    context.documentNumberBefore = readDocumentNumber(operation, &error);
    if (!context.documentNumberBefore) {
      return operation.commandFailed<CheckResult>(error,
                                                  operation.transport().lastFailure().kind);
    }
  }
  installMarkingHook(context);

  CheckFormingResult formed = executeProcessCheck(context);
  std::string ignored;
  tape.restore(&ignored);
  if (!formed.response.ok) {
    return operation.commandFailed<CheckResult>(std::move(formed.response.message),
                                                formed.failureKind);
  }
  afterCheckCommitted(context);
  return CheckResult::success(std::move(formed.response));
}

}  // namespace zr24_driver
