// The driver core's marking-code operations: the bridge from the dispatcher to
// MarkingKmRegistry. They need no ready state and mark no session busy, since 1C checks
// codes while it prepares a check, between the other operations.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/device_operation.h"
#include "driver/driver_core.h"
#include "driver/marking_km_registry.h"

namespace zr24_driver {

// What a marking-code operation works with once it has begun.
struct MarkingOperationContext {
  DeviceSession session;  // taken after the status preparation
  zr24_transport::ITransport* transport = nullptr;
  OperationDeadlineGuard deadline;
  int code = 0;
  std::string message;

  bool fail(int failureCode, std::string text) {
    code = failureCode;
    message = std::move(text);
    return false;
  }
};

namespace {

// A status cache that no status read has filled yet: a read sets fnAvailable whenever the
// current status word is 0.
bool statusNeverRead(const KktStatusCache& cache) {
  return cache.fStatus == 0 && cache.cStatus == 0 && cache.dStatus == 0 && !cache.fnAvailable;
}

// The code ConfirmKM means: its MarkingCode; else the first entry with its GUID; else the
// only entry, whatever its GUID; else none (empty).
std::string resolveConfirmCode(const DeviceSession& session,
                               const zr24_contracts::dto::ConfirmKmRequestDto& request) {
  if (!request.markingCode.empty()) return request.markingCode;
  const auto& entries = session.markingKm.entries;
  if (!request.guid.empty()) {
    for (const auto& [code, entry] : entries) {
      if (entry.guid == request.guid) return code;
    }
  }
  if (entries.size() == 1) return entries.begin()->first;
  return {};
}

}  // namespace

bool DriverCore::beginMarkingOperation(std::string_view deviceId, OperationCode code,
                                       MarkingOperationContext* context) {
  std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return context->fail(kErrorSessionNotFound, kTextSessionNotFound);
  // RequestKM refuses a closed marking session before it looks for the transport.
  if (code == OperationCode::kRequestKm && !MarkingKmRegistry::isSessionOpen(*session)) {
    return context->fail(kErrorMarking, kTextKmSessionNotOpen);
  }
  context->transport = findTransport(deviceId);
  if (context->transport == nullptr) {
    return context->fail(kErrorTransportUnavailable, kTextTransportNotFound);
  }
  if (session->timeoutMs > 0) context->deadline.set(*context->transport, session->timeoutMs);

  const OperationProfile profile = operationProfile(code);
  if (profile.statusPrep) {
    StatusResult prepared = prepareDeviceStatus(deviceId, code, *profile.statusPrep);
    if (!prepared.ok) return context->fail(prepared.code, std::move(prepared.message));
    // The shift and fiscal-storage flags the registry decides on are those just read, not
    // the ones cached before (an OpenShift since, or a session restored from the park).
    session = registry_.get(deviceId);
    if (!session) return context->fail(kErrorSessionNotFound, kTextSessionNotFound);
  }
  context->session = std::move(*session);
  return true;
}

OperationResult DriverCore::openSessionRegistrationKm(std::string_view deviceId) {
  MarkingOperationContext context;
  if (!beginMarkingOperation(deviceId, OperationCode::kOpenSessionRegistrationKm, &context)) {
    return OperationResult::failure(context.code, std::move(context.message));
  }
  std::string error;
  if (!MarkingKmRegistry::openSession(registry_, deviceId, context.session, &error)) {
    return OperationResult::failure(kErrorMarking, std::move(error));
  }
  return OperationResult::success({});
}

OperationResult DriverCore::closeSessionRegistrationKm(std::string_view deviceId) {
  MarkingOperationContext context;
  if (!beginMarkingOperation(deviceId, OperationCode::kCloseSessionRegistrationKm, &context)) {
    return OperationResult::failure(context.code, std::move(context.message));
  }
  DeviceSession& session = context.session;
  // Closing prepares no status. Right after a reconnect that brought an open session back
  // from the park nothing has read the status yet, and an empty cache would pass for "no
  // fiscal storage" and skip ending the register's exchange: read it first.
  if (session.markingKm.open && statusNeverRead(session.statusCache)) {
    const int attempts = session.retryCount > 0 ? session.retryCount : 1;
    StatusResult read = statusResolver_.readAndCacheStatus(deviceId, *context.transport, attempts);
    if (!read.ok) return OperationResult::failure(read.code, std::move(read.message));
    std::optional<DeviceSession> fresh = registry_.get(deviceId);
    if (!fresh) return OperationResult::failure(kErrorSessionNotFound, kTextSessionNotFound);
    session = std::move(*fresh);
  }
  std::string error;
  if (!MarkingKmRegistry::closeSession(registry_, deviceId, session, protocol_,
                                       *context.transport, true, &error)) {
    return OperationResult::failure(kErrorDeviceCommand, std::move(error));
  }
  return OperationResult::success({});
}

DataOperationResult<std::string> DriverCore::requestKm(
    const zr24_contracts::dto::RequestKmRequestDto& request) {
  MarkingOperationContext context;
  if (!beginMarkingOperation(request.deviceId, OperationCode::kRequestKm, &context)) {
    return DataOperationResult<std::string>::failure(context.code, std::move(context.message));
  }
  RequestKmParams params;
  params.guid = request.guid;
  params.markingCode = request.markingCode;
  params.plannedStatus = request.plannedStatus;
  params.quantity = request.quantity;
  params.measureOfQuantity = request.measureOfQuantity;
  params.numerator = request.fractionalNumerator;
  params.denominator = request.fractionalDenominator;
  params.waitForResult = request.waitForResult;
  params.notSendToServer = request.notSendToServer;
  RequestKmResult result = MarkingKmRegistry::requestKm(
      registry_, request.deviceId, context.session, protocol_, *context.transport, params);
  if (!result.ok) {
    return DataOperationResult<std::string>::failure(kErrorMarking, std::move(result.message));
  }
  return DataOperationResult<std::string>::success(std::move(result.resultXml));
}

GetProcessingKmCoreResult DriverCore::getProcessingKmResult(
    const zr24_contracts::dto::ProcessingKmRequestDto& request) {
  GetProcessingKmCoreResult answer;
  MarkingOperationContext context;
  if (!beginMarkingOperation(request.deviceId, OperationCode::kGetProcessingKmResult,
                             &context)) {
    answer.code = context.code;
    answer.message = std::move(context.message);
    return answer;
  }
  const std::string code = request.markingCode.empty()
                               ? context.session.markingKm.lastMarkingCode
                               : request.markingCode;
  ProcessingKmResult result = MarkingKmRegistry::getProcessingKmResult(
      registry_, request.deviceId, context.session, protocol_, *context.transport, code);
  if (!result.ok) {
    answer.code = kErrorMarking;
    answer.message = std::move(result.message);
    return answer;
  }
  answer.ok = true;
  answer.requestStatus = result.requestStatus;
  answer.resultXml = std::move(result.resultXml);
  return answer;
}

OperationResult DriverCore::confirmKm(const zr24_contracts::dto::ConfirmKmRequestDto& request) {
  MarkingOperationContext context;
  if (!beginMarkingOperation(request.deviceId, OperationCode::kConfirmKm, &context)) {
    return OperationResult::failure(context.code, std::move(context.message));
  }
  const std::string code = resolveConfirmCode(context.session, request);
  ConfirmKmResult result =
      MarkingKmRegistry::confirmKm(registry_, request.deviceId, context.session, protocol_,
                                   *context.transport, code, request.confirmationType);
  if (!result.ok) return OperationResult::failure(kErrorMarking, std::move(result.message));
  return OperationResult::success({});
}

}  // namespace zr24_driver
