/*
 * Implements MarkingKmRegistry's marking-code operations. requestKm decodes 1C's Base64 code,
 * sends a 0x79 check, optionally polls for its result and stores the outcome as a MarkingKmEntry
 * keyed by the Base64 text; confirmKm then accepts or rejects that entry, and
 * getProcessingKmResult reports it from storage without contacting the register. The state lives
 * only in the device session's MarkingKmSession: operations read the caller's copy, write through
 * DeviceRegistry, and requestKm refreshes the caller's copy afterwards. When the fiscal storage is
 * not usable, device commands are skipped and entries are stored or changed locally.
 */
#include "driver/marking_km_registry.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>
#include <utility>

#include "base/error_text.h"
#include "contracts/km_dto.h"
#include "contracts/xml_km_contracts.h"
#include "driver/fn_availability.h"
#include "driver/zr24_encoding.h"

namespace zr24_driver {
namespace {

namespace dto = zr24_contracts::dto;
namespace xml = zr24_contracts::xml;
using zr24_base::setError;

// Sent as the check mode instead of params.checkMode whenever notSendToServer is set.
constexpr int kCheckModeNotSendToServer = 2;
constexpr int kMeasureFractional = 11;  // a part of a unit, when 1C gives no measure
// Values passed to markCodeConfirm; confirmationType 0 maps to accept, every other type to reject.
constexpr int kConfirmAccept = 1;
constexpr int kConfirmReject = 0;
constexpr int kStatusReady = 0;         // requestStatusBpo: the result is ready
constexpr int kStatusUnobtainable = 2;  // requestStatusBpo: it cannot be obtained

// A zero or negative count becomes 1, so every marking command is sent at least once.
zr24_protocol::Zr24ExecOptions markingOptions(int attempts) {
  zr24_protocol::Zr24ExecOptions options;
  options.awaitResponse = true;
  options.noIoTimeout = false;
  options.attempts = attempts > 0 ? attempts : 1;
  return options;
}

int sessionAttempts(const DeviceSession& session) {
  return session.retryCount > 0 ? session.retryCount : 1;
}

std::string requestKmResultXml(bool checking, bool checkingResult) {
  dto::RequestKmResultDto result;
  result.checking = checking;
  result.checkingResult = checkingResult;
  return xml::buildRequestKmResult(result);
}

// Takes a fresh copy into the caller's, when the registry still holds the device.
void refreshSession(const DeviceRegistry& registry, std::string_view deviceId,
                    DeviceSession& session) {
  // When the device is no longer in the registry, the caller's copy stays as it was.
  if (std::optional<DeviceSession> fresh = registry.get(deviceId)) session = std::move(*fresh);
}

// Polls the running check until its result is ready. The state of the last poll lands in
// reply->value6. False with *message when a poll fails or the register says the result
// cannot be obtained; a check still running after the last poll is no failure.
bool pollCheckResult(const zr24_protocol::Zr24Protocol& protocol,
                     zr24_transport::ITransport& transport, int attempts,
                     zr24_protocol::MarkCodeCheckResponse* reply, std::string* message) {
  // At most 30 reads, 50 ms apart, which means about 1.5 s of sleeping. When the check is still
  // running after the last read, true is returned with the last state, and requestKm stores the
  // entry from that reply.
  for (int poll = 0; poll < kKmPollLimit; ++poll) {
    zr24_protocol::MarkCodeCheckResponse status;
    if (!protocol.markCodeGetStatus(transport, &status, message, markingOptions(attempts))) {
      return false;
    }
    // Only value6 is copied from the poll, before requestStatusBpo is read; the other fields keep
    // the values of the original check reply.
    reply->value6 = status.value6;
    const int state = reply->requestStatusBpo();
    if (state == kStatusReady) return true;
    if (state == kStatusUnobtainable) {
      *message = kTextKmUnobtainable;
      return false;
    }
    // sleep_for resumes with the time left when a signal interrupts it.
    std::this_thread::sleep_for(std::chrono::milliseconds(kKmPollIntervalMs));
  }
  return true;
}

}  // namespace

bool MarkingKmRegistry::isSessionOpen(const DeviceSession& session) {
  return session.markingKm.open;
}

bool MarkingKmRegistry::deriveCheckingFlags(const zr24_protocol::MarkCodeCheckResponse& reply,
                                            bool* checking, bool* checkingResult) {
  // Nothing is written unless both outputs are given.
  if (checking == nullptr || checkingResult == nullptr) return false;
  *checking = reply.value2 == 0;
  *checkingResult = (reply.value1 & 0x02) != 0;
  return true;
}

std::string MarkingKmRegistry::buildQuantityString(const RequestKmParams& params) {
  // Example: 1 and 3 give "1/3". A numerator of 3 with a denominator of 3 is not a proper
  // fraction, so it falls through to the decimal form, where quantity 1.5 gives "1.500000".
  if (params.denominator > 0 && params.numerator < params.denominator) {
    return std::to_string(params.numerator) + "/" + std::to_string(params.denominator);
  }
  // The register reads a decimal point; a host locale with a decimal comma must not leak in.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6) << params.quantity;
  return text.str();
}

bool MarkingKmRegistry::openSession(DeviceRegistry& registry, std::string_view deviceId,
                                    const DeviceSession& session, std::string* error) {
  if (!session.statusCache.shiftOpen) {
    setError(error, kTextKmShiftNotOpen);
    return false;
  }
  MarkingKmSession fresh;
  fresh.open = true;
  // The parked session is dropped before the update, so it is gone even when the update fails.
  registry.clearParkedMarkingKm(deviceId);
  if (!registry.updateMarkingKmSession(deviceId, fresh)) {
    setError(error, "");
    return false;
  }
  return true;
}

std::optional<MarkingKmEntry> MarkingKmRegistry::find(const DeviceSession& session,
                                                      std::string_view markingCode) {
  // The key is the code exactly as passed, the Base64 text, not its decoded bytes.
  const auto found = session.markingKm.entries.find(std::string(markingCode));
  if (found == session.markingKm.entries.end()) return std::nullopt;
  return found->second;
}

ProcessingKmResult MarkingKmRegistry::getProcessingKmResult(
    DeviceRegistry& /*registry*/, std::string_view /*deviceId*/, const DeviceSession& session,
    const zr24_protocol::Zr24Protocol& /*protocol*/, zr24_transport::ITransport& /*transport*/,
    std::string_view markingCode) {
  ProcessingKmResult result;
  const std::optional<MarkingKmEntry> entry = find(session, markingCode);
  if (!entry) {
    result.message = kTextKmNotFound;
    return result;
  }
  // Becomes 0 only once an entry is found; a missing code keeps the default and ok stays false.
  result.requestStatus = 0;
  dto::ProcessingKmResultDto document;
  document.guid = entry->guid;
  // Without a usable fiscal storage only the GUID is filled; the result fields keep the document's
  // defaults.
  if (fn_availability::isFnAvailable(session)) {
    document.result = entry->checkingResult;
    document.resultCode = entry->resultCode;
    document.statusInfo = entry->statusInfo;
    document.handleCode = entry->handleCode;
  }
  result.resultXml = xml::buildProcessingKmResult(document);
  result.ok = true;
  return result;
}

bool MarkingKmRegistry::closeSession(DeviceRegistry& registry, std::string_view deviceId,
                                     DeviceSession& session,
                                     const zr24_protocol::Zr24Protocol& protocol,
                                     zr24_transport::ITransport& transport,
                                     bool allowDeviceCommand, std::string* error) {
  // Unless all three conditions hold, the local state is reset without contacting the register.
  if (allowDeviceCommand && session.markingKm.open && fn_availability::isFnAvailable(session)) {
    if (!protocol.markCodeCloseSession(transport, error,
                                       markingOptions(sessionAttempts(session)))) {
      return false;
    }
  }
  // A default MarkingKmSession is the closed, empty state. The registry update's result is not
  // checked, so the caller's copy is reset in any case.
  const MarkingKmSession closed;
  registry.updateMarkingKmSession(deviceId, closed);
  session.markingKm = closed;
  registry.clearParkedMarkingKm(deviceId);
  return true;
}

void MarkingKmRegistry::upsert(DeviceRegistry& registry, std::string_view deviceId,
                               MarkingKmEntry entry) {
  // Starts from a fresh registry copy rather than the caller's, so entries stored since the caller
  // took its copy are kept.
  std::optional<DeviceSession> session = registry.get(deviceId);
  if (!session) return;
  MarkingKmSession& marking = session->markingKm;
  marking.lastMarkingCode = entry.markingCode;
  // The key is copied first because the entry, and with it markingCode, is moved into the map.
  std::string key = entry.markingCode;
  marking.entries.insert_or_assign(std::move(key), std::move(entry));
  registry.updateMarkingKmSession(deviceId, marking);
}

RequestKmResult MarkingKmRegistry::requestKm(DeviceRegistry& registry, std::string_view deviceId,
                                             DeviceSession& session,
                                             const zr24_protocol::Zr24Protocol& protocol,
                                             zr24_transport::ITransport& transport,
                                             const RequestKmParams& params) {
  // The public overload uses the session's retry count for every 0x79 command.
  return requestKm(registry, deviceId, session, protocol, transport, params,
                   sessionAttempts(session));
}

RequestKmResult MarkingKmRegistry::requestKm(DeviceRegistry& registry, std::string_view deviceId,
                                             DeviceSession& session,
                                             const zr24_protocol::Zr24Protocol& protocol,
                                             zr24_transport::ITransport& transport,
                                             const RequestKmParams& params, int attempts) {
  RequestKmResult result;
  // An empty code is refused before anything is stored or sent.
  if (params.markingCode.empty()) {
    result.message = kTextKmEmptyCode;
    return result;
  }

  MarkingKmEntry entry;
  entry.guid = params.guid;
  entry.markingCode = params.markingCode;
  entry.plannedStatus = params.plannedStatus;

  // No Base64 decoding happens on this path, so a malformed code is also stored and answered with
  // both flags false.
  if (!fn_availability::isFnAvailable(session)) {
    // Nothing to check the code with: keep a neutral entry so that 1C's flow goes on.
    entry.quantityText = "1";
    upsert(registry, deviceId, std::move(entry));
    refreshSession(registry, deviceId, session);
    result.ok = true;
    result.resultXml = requestKmResultXml(false, false);
    return result;
  }

  std::string decoded;
  // The decoded bytes go only into the request; the stored entry and its key keep the Base64 text.
  if (!base64Decode(params.markingCode, &decoded)) {
    result.message = kTextKmBadBase64;
    return result;
  }

  zr24_protocol::MarkCodeCheckRequest request;
  request.code = encodeZr24BinaryString(decoded);
  request.number2 = 0;
  request.plannedStatus = params.plannedStatus;
  request.quantity = buildQuantityString(params);
  request.measureOfQuantity = params.measureOfQuantity;
  // Example: quantity 0.5 with no measure sends measure 11, while 2.0 keeps 0. The choice looks
  // only at quantity, not at numerator or denominator.
  if (request.measureOfQuantity == 0 && std::trunc(params.quantity) != params.quantity) {
    request.measureOfQuantity = kMeasureFractional;
  }
  // notSendToServer overrides any checkMode the caller gave.
  request.mode = params.notSendToServer ? kCheckModeNotSendToServer : params.checkMode;

  zr24_protocol::MarkCodeCheckResponse reply;
  if (!protocol.markCodeCheck(transport, request, &reply, &result.message,
                              markingOptions(attempts))) {
    return result;
  }
  // Without waitForResult the flags come from the immediate check reply.
  if (params.waitForResult &&
      !pollCheckResult(protocol, transport, attempts, &reply, &result.message)) {
    return result;
  }

  entry.measureOfQuantity = request.measureOfQuantity;
  entry.quantityText = request.quantity;
  entry.resultCode = reply.value1;
  // Both outputs are non-null, so the flags are always written.
  deriveCheckingFlags(reply, &entry.checking, &entry.checkingResult);
  entry.handleCode = reply.value4;
  entry.statusInfo = reply.value5;
  // A new check resets acceptance, even for a code that was accepted before.
  entry.confirmed = false;
  result.checking = entry.checking;
  result.checkingResult = entry.checkingResult;
  upsert(registry, deviceId, std::move(entry));
  refreshSession(registry, deviceId, session);

  result.ok = true;
  // Cleared so that a successful result carries no text left by the protocol calls.
  result.message.clear();
  result.resultXml = requestKmResultXml(result.checking, result.checkingResult);
  return result;
}

ConfirmKmResult MarkingKmRegistry::confirmKm(DeviceRegistry& registry, std::string_view deviceId,
                                             const DeviceSession& session,
                                             const zr24_protocol::Zr24Protocol& protocol,
                                             zr24_transport::ITransport& transport,
                                             std::string_view markingCode,
                                             int confirmationType) {
  return confirmKm(registry, deviceId, session, protocol, transport, markingCode,
                   confirmationType, sessionAttempts(session));
}

ConfirmKmResult MarkingKmRegistry::confirmKm(DeviceRegistry& registry, std::string_view deviceId,
                                             const DeviceSession& session,
                                             const zr24_protocol::Zr24Protocol& protocol,
                                             zr24_transport::ITransport& transport,
                                             std::string_view markingCode,
                                             int confirmationType, int attempts) {
  ConfirmKmResult result;
  // Looked up in the caller's copy, which confirmKm never refreshes.
  std::optional<MarkingKmEntry> entry = find(session, markingCode);
  if (!entry) {
    result.message = kTextKmNotFound;
    return result;
  }
  // A repeated confirmation of an accepted code sends nothing, even when it asks to reject.
  if (entry->confirmed) {
    result.ok = true;
    return result;
  }
  const bool accept = confirmationType == 0;
  // Without a usable fiscal storage the decision is applied locally only.
  if (fn_availability::isFnAvailable(session) &&
      !protocol.markCodeConfirm(transport, accept ? kConfirmAccept : kConfirmReject,
                                &result.message, markingOptions(attempts))) {
    return result;
  }
  if (accept) {
    entry->confirmed = true;
    // upsert also makes this code the last marking code.
    upsert(registry, deviceId, std::move(*entry));
  } else if (std::optional<DeviceSession> current = registry.get(deviceId)) {
    current->markingKm.entries.erase(std::string(markingCode));
    registry.updateMarkingKmSession(deviceId, current->markingKm);
  }
  result.ok = true;
  result.message.clear();
  return result;
}

bool MarkingKmRegistry::ensureKmReadyForCheck(DeviceRegistry& registry, std::string_view deviceId,
                                              const DeviceSession& session,
                                              const zr24_protocol::Zr24Protocol& protocol,
                                              zr24_transport::ITransport& transport,
                                              std::string_view markingCode,
                                              int measureOfQuantity, double quantity,
                                              int attempts, MarkingKmEntry* entry,
                                              std::string* error) {
  // Only an accepted entry is reused; an entry that was checked but not accepted is checked again.
  if (std::optional<MarkingKmEntry> accepted = find(session, markingCode);
      accepted && accepted->confirmed) {
    if (entry != nullptr) *entry = std::move(*accepted);
    return true;
  }

  RequestKmParams params;
  params.guid = "inline";
  params.markingCode = std::string(markingCode);
  params.plannedStatus = 1;
  params.quantity = quantity;
  params.measureOfQuantity = measureOfQuantity;
  params.waitForResult = true;
  // A writable copy is needed because requestKm refreshes the session it gets; confirmKm then
  // finds the new entry in this refreshed copy.
  DeviceSession working = session;
  const RequestKmResult checked =
      requestKm(registry, deviceId, working, protocol, transport, params, attempts);
  if (!checked.ok) {
    setError(error, checked.message);
    return false;
  }
  const ConfirmKmResult confirmed =
      confirmKm(registry, deviceId, working, protocol, transport, markingCode, 0, attempts);
  if (!confirmed.ok) {
    setError(error, confirmed.message);
    return false;
  }

  // Read back from the registry, because confirmKm does not refresh working and the stored entry
  // now carries confirmed = true.
  std::optional<MarkingKmEntry> fresh;
  if (std::optional<DeviceSession> current = registry.get(deviceId)) {
    fresh = find(*current, markingCode);
  }
  // This happens when the device has left the registry, or the entry is no longer stored, after
  // the acceptance.
  if (!fresh) {
    setError(error, kTextKmMissingAfterConfirm);
    return false;
  }
  if (entry != nullptr) *entry = std::move(*fresh);
  return true;
}

}  // namespace zr24_driver
