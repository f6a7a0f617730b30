/*
 * Prepares a cash register session for a device operation: it reads the register's status words
 * into the session's cache in the registry, decides from them which operations a fatal state still
 * allows, and keeps the register clock near the PC's. For a document operation, resolveStatus also
 * sends start of work when the register asks for it, then closes or cancels a document left open,
 * and syncs the clock. Every step works on copies of the session fetched from the registry, so
 * after any step that rewrites the cache the session is fetched again. Failures come back as
 * StatusResult values carrying a code and a message, and nothing is thrown.
 */
#include "driver/status_resolver.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/local_time.h"
#include "driver/operation_result.h"
#include "driver/register_reads.h"

namespace zr24_driver {
namespace {

// Any bit of fStatus inside this mask makes the state KKT-fatal. Nonzero bits only outside it
// (0x0040, say) give the fiscal-storage gate.
constexpr int kKktFatalBits = 0xFF3F;
// Bit n set: operation code n stays allowed while the fiscal storage is in a fatal state.
constexpr unsigned long kFnFatalAllowedCodes = 0x3C80220;
// Highest code the allow-mask covers. A higher code is refused under the fiscal-storage gate
// before any shift is made.
constexpr int kLastOperationCode = 25;

constexpr int kStartOfWorkBit = 0x01;      // of cStatus: the register asks for 0x10
constexpr int kShiftOpenBit = 0x04;        // of cStatus

constexpr const char* kTextKktFatal = "ККТ в фатальном состоянии, операции заблокированы";
constexpr const char* kTextFnFatal = "Фатальная ошибка ФН: доступно только закрытие смены";

// A retryCount of zero or below becomes 1, so each exchange is tried at least once. For example, 0
// gives 1 and 3 gives 3.
int attemptsOf(const DeviceSession& session) {
  return session.retryCount > 0 ? session.retryCount : 1;
}

// The protocol's own error text wins, and the fixed fallback is used only when that text is empty.
std::string orDefault(const std::string& text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

StatusResult sessionNotFound() {
  return StatusResult::failure(kErrorSessionNotFound, kTextSessionNotFound);
}

StatusResult transportNotFound() {
  return StatusResult::failure(kErrorTransportUnavailable, kTextTransportNotFound);
}

// Derives the cache's flags from single bits of the current status word. For example, current 0x06
// gives fnAvailable false, shiftOpen true and cStatusBit3Set false. The gate comes from the fatal
// word alone.
KktStatusCache buildStatusCache(const StatusFlags& flags) {
  KktStatusCache cache;
  cache.fStatus = flags.fatal;
  cache.cStatus = flags.current;
  cache.dStatus = flags.document;
  cache.gate = StatusResolver::classifyFatal(flags.fatal);
  cache.fnAvailable = (flags.current & 0x02) == 0;
  cache.cStatusBit5Clear = (flags.current & 0x20) == 0;
  cache.shiftOpen = (flags.current & kShiftOpenBit) != 0;
  cache.cStatusBit3Set = (flags.current & 0x08) != 0;
  return cache;
}

// Puts back the state and operation the session had when the resolution began, also when an
// exception leaves the resolution.
class StateRestorer {
 public:
  // The id is copied into a std::string, so the destructor does not depend on the caller's view
  // still being valid.
  StateRestorer(DeviceRegistry& registry, std::string_view deviceId, DeviceState state,
                OperationCode operation)
      : registry_(registry), deviceId_(deviceId), state_(state), operation_(operation) {}
  ~StateRestorer() {
    try {
      restore();
    } catch (...) {
      // Nothing may leave a destructor; the registry only fails when its mutex does.
    }
  }
  StateRestorer(const StateRestorer&) = delete;
  StateRestorer& operator=(const StateRestorer&) = delete;

  // Idempotent: the flag is set before the registry call, so after an explicit restore, or a
  // restore that threw, the destructor does nothing more.
  void restore() {
    if (restored_) return;
    restored_ = true;
    registry_.setState(deviceId_, state_, operation_);
  }

 private:
  DeviceRegistry& registry_;
  std::string deviceId_;
  DeviceState state_;
  OperationCode operation_;
  bool restored_ = false;
};

}  // namespace

StatusResolver::StatusResolver(DeviceRegistry& registry,
                               const zr24_protocol::Zr24Protocol& protocol,
                               TransportLookup transportLookup, WallClock wallClock)
    : registry_(registry),
      protocol_(protocol),
      transportLookup_(std::move(transportLookup)),
      wallClock_(std::move(wallClock)) {}

// Uses the injected clock when one is set, and std::time otherwise.
std::time_t StatusResolver::now() const { return wallClock_ ? wallClock_() : std::time(nullptr); }

// For example, 0 gives kNone, 0x0001 gives kKktFatal, and 0x0040 gives kFnFatal.
FatalGate StatusResolver::classifyFatal(int fStatus) {
  if (fStatus == 0) return FatalGate::kNone;
  if ((fStatus & kKktFatalBits) != 0) return FatalGate::kKktFatal;
  return FatalGate::kFnFatal;
}

bool StatusResolver::isOperationAllowed(FatalGate gate, OperationCode code) {
  const int number = static_cast<int>(code);
  switch (gate) {
    case FatalGate::kNone:
      return true;
    case FatalGate::kFnFatal:
      // Code n is allowed when bit n of the mask is set. For example, code 5 shifts bit 5 (0x20)
      // down, which is set, so it is allowed. Code 26 fails the bound and is refused.
      return number <= kLastOperationCode && ((kFnFatalAllowedCodes >> number) & 1UL) != 0;
    case FatalGate::kKktFatal:
      return false;
  }
  // Reached only for a gate value outside the enum, which is refused.
  return false;
}

OperationGateResult StatusResolver::evaluateOperationGate(FatalGate gate, OperationCode code) {
  // An allowed result carries code 0 and an empty message.
  if (isOperationAllowed(gate, code)) return {true, gate, 0, {}};
  return {false, gate, kErrorNotReady,
          gate == FatalGate::kKktFatal ? kTextKktFatal : kTextFnFatal};
}

// The link probe goes first, and only then the status read. The cache is replaced only after both
// succeed, so a failed read leaves the previous cache in place. A false from the registry means
// the session has gone.
StatusResult StatusResolver::readAndCacheStatus(std::string_view deviceId,
                                                zr24_transport::ITransport& transport,
                                                int attempts) {
  std::string error;
  if (!protocol_.sendEnqAndAwaitAck(transport, &error)) {
    return StatusResult::failure(kErrorDeviceCommand,
                                 orDefault(error, "Не удалось проверить связь с ККТ (ENQ)"));
  }
  // Cleared so that text left over from the probe cannot stand in for the status read's own error.
  error.clear();
  const std::optional<StatusFlags> flags = readStatusFlags(protocol_, transport, attempts, &error);
  if (!flags) {
    return StatusResult::failure(kErrorDeviceCommand,
                                 orDefault(error, "Не удалось прочитать статус ККТ (0x00)"));
  }
  if (!registry_.updateStatusCache(deviceId, buildStatusCache(*flags))) {
    return sessionNotFound();
  }
  return StatusResult::success();
}

StatusResult StatusResolver::syncTimeIfNeeded(std::string_view deviceId,
                                              zr24_transport::ITransport& transport,
                                              int statusWord, int attempts, std::string* error,
                                              bool onlyIfEnabled) {
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return sessionNotFound();
  if (onlyIfEnabled && !session->syncDateTimeEnabled) return StatusResult::success();

  std::string localError;
  // Protocol errors go into the caller's buffer when one is given, and into a local string
  // otherwise.
  std::string* text = error != nullptr ? error : &localError;
  text->clear();
  std::tm registerTime{};
  if (!protocol_.readKktDateTime(transport, &registerTime, text, attempts)) {
    return StatusResult::failure(kErrorDeviceCommand,
                                 orDefault(*text, "Не удалось прочитать дату/время ККТ"));
  }

  // Both sides as local time with the PC's current daylight-saving flag, so that a register
  // that knows nothing of daylight saving is compared hour for hour.
  std::tm pcTime{};
  const bool pcRead = zr24_base::localCalendarTime(now(), &pcTime);
  registerTime.tm_isdst = pcTime.tm_isdst;
  // mktime's -1 is the failure value. A failed local-time conversion is mapped to it as well, so
  // one check below covers both.
  const std::time_t pcSeconds = pcRead ? std::mktime(&pcTime) : static_cast<std::time_t>(-1);
  const std::time_t registerSeconds = std::mktime(&registerTime);
  if (pcSeconds == static_cast<std::time_t>(-1) ||
      registerSeconds == static_cast<std::time_t>(-1)) {
    return StatusResult::failure(kErrorDeviceCommand, "Не удалось сравнить дату/время ККТ и ПК");
  }
  // For example, register 10:00:00 against PC 10:09:00 gives a drift of -540. Since 540 > 480, the
  // clock is set. A drift of exactly 480 counts as in sync.
  const long long drift = static_cast<long long>(registerSeconds) - pcSeconds;
  if (std::llabs(drift) <= kMaxClockDriftSeconds) return StatusResult::success();
  // The register refuses to move its clock inside an open shift; the user must close it.
  if ((statusWord & kShiftOpenBit) != 0) {
    return StatusResult::failure(kErrorClockDrift, "Слишком большое расхождение времени");
  }

  // A fresh reading of the PC clock, taken after the register's reply, is what gets written to the
  // register.
  std::tm target{};
  if (!zr24_base::localCalendarTime(now(), &target)) {
    return StatusResult::failure(kErrorDeviceCommand, "Не удалось сравнить дату/время ККТ и ПК");
  }
  text->clear();
  if (!protocol_.setDateTime(transport, zr24_protocol::Zr24Date{target},
                             zr24_protocol::Zr24Time{target}, text, attempts)) {
    return StatusResult::failure(kErrorDeviceCommand,
                                 orDefault(*text, "Не удалось установить дату/время ККТ"));
  }
  return StatusResult::success();
}

StatusResult StatusResolver::updateStatusFlags(std::string_view deviceId) {
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return sessionNotFound();
  zr24_transport::ITransport* transport = transportLookup_(deviceId);
  if (transport == nullptr) return transportNotFound();
  const int attempts = attemptsOf(*session);
  // The read writes into the registry, not into `session`, which is a copy. The session is
  // therefore fetched again for the new cache.
  StatusResult read = readAndCacheStatus(deviceId, *transport, attempts);
  if (!read.ok) return read;
  const std::optional<DeviceSession> fresh = registry_.get(deviceId);
  if (!fresh) return sessionNotFound();
  // The clock is left alone under any fatal gate. The shift-open test uses the status word just
  // read.
  if (fresh->syncDateTimeEnabled && fresh->statusCache.gate == FatalGate::kNone) {
    return syncTimeIfNeeded(deviceId, *transport, fresh->statusCache.cStatus, attempts, nullptr,
                            true);
  }
  return StatusResult::success();
}

// Always runs the clock step (onlyIfEnabled is false). The shift-open test uses the cached status
// word, with no fresh read.
StatusResult StatusResolver::syncDateTime(std::string_view deviceId) {
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return sessionNotFound();
  zr24_transport::ITransport* transport = transportLookup_(deviceId);
  if (transport == nullptr) return transportNotFound();
  std::string error;
  return syncTimeIfNeeded(deviceId, *transport, session->statusCache.cStatus,
                          attemptsOf(*session), &error, false);
}

StatusResult StatusResolver::resolveStatus(std::string_view deviceId) {
  const std::optional<DeviceSession> found = registry_.get(deviceId);
  if (!found) return sessionNotFound();
  zr24_transport::ITransport* transport = transportLookup_(deviceId);
  if (transport == nullptr) return transportNotFound();

  // Captures the state before it is overwritten, so every return, and any exception, puts it back.
  StateRestorer restorer(registry_, deviceId, found->state, found->operation);
  registry_.setState(deviceId, DeviceState::kResolvingStatus, OperationCode::kNone);
  // Every failure below passes through here, which puts the state back and records the result as
  // the session's last error.
  const auto fail = [&](StatusResult result) {
    restorer.restore();
    registry_.setLastError(deviceId, result.code, result.message);
    return result;
  };

  const int attempts = attemptsOf(*found);
  StatusResult step = readAndCacheStatus(deviceId, *transport, attempts);
  if (!step.ok) return fail(std::move(step));
  std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return fail(sessionNotFound());

  const FatalGate gate = session->statusCache.gate;
  if (gate != FatalGate::kNone) {
    // OpenShift is what neither gate allows, so this gives the gate's own refusal.
    const OperationGateResult refusal = evaluateOperationGate(gate, OperationCode::kOpenShift);
    return fail(StatusResult::failure(refusal.code, refusal.message));
  }

  // When the register asks for start of work, the 0x10 command is sent with the PC's date and
  // time.
  if ((session->statusCache.cStatus & kStartOfWorkBit) != 0) {
    std::tm pcTime{};
    zr24_base::localCalendarTime(now(), &pcTime);
    std::string error;
    if (!protocol_.commandStart(*transport, zr24_protocol::Zr24Date{pcTime},
                                zr24_protocol::Zr24Time{pcTime}, &error, attempts)) {
      return fail(StatusResult::failure(
          kErrorDeviceCommand,
          orDefault(error, "Не удалось выполнить команду «Начало работы» (0x10)")));
    }
  }

  // May replace *session with a copy fetched after a close, so the sync below sees the status read
  // after that close.
  step = resolveOpenDocument(deviceId, *transport, attempts, &*session);
  if (!step.ok) return fail(std::move(step));

  if (session->syncDateTimeEnabled) {
    std::string error;
    step = syncTimeIfNeeded(deviceId, *transport, session->statusCache.cStatus, attempts, &error,
                            true);
    if (!step.ok) return fail(std::move(step));
  }
  // Restored explicitly on success, which leaves the destructor's restore with nothing to do.
  restorer.restore();
  return StatusResult::success();
}

// A document the register holds open: closed once when it is ready to close, cancelled when it
// is still open after that. A document the driver abandoned is never closed, since closing
// would register what its operation reported as failed.
StatusResult StatusResolver::resolveOpenDocument(std::string_view deviceId,
                                                 zr24_transport::ITransport& transport,
                                                 int attempts, DeviceSession* session) {
  // Read before anything can change it. The flag is cleared only on the success path at the end,
  // so a failed cancel leaves the document marked abandoned for the next resolution.
  const bool abandoned = session->documentAbandoned;
  if (!abandoned && documentReadyToClose(session->statusCache.dStatus)) {
    std::string error;
    // Sent once: a close whose reply is lost may have registered the document already.
    if (!protocol_.closeDocument(transport, &error,
                                 zr24_protocol::Zr24ExecOptions{true, false, 1})) {
      return StatusResult::failure(kErrorDeviceCommand,
                                   orDefault(error, "Не удалось закрыть документ (0x31)"));
    }
    // The status is read again after the close, so the open check below sees whether the close
    // took effect. When it did, nothing is cancelled.
    StatusResult read = readAndCacheStatus(deviceId, transport, attempts);
    if (!read.ok) return read;
    std::optional<DeviceSession> fresh = registry_.get(deviceId);
    if (!fresh) return sessionNotFound();
    *session = std::move(*fresh);
  }
  // Reached for an abandoned document, for one not ready to close, and for one still open after
  // the close. Each of these is cancelled.
  if (documentOpen(session->statusCache.dStatus)) {
    std::string error;
    if (!protocol_.cancelDocument(transport, &error, attempts)) {
      return StatusResult::failure(kErrorDeviceCommand,
                                   orDefault(error, "Не удалось аннулировать документ (0x32)"));
    }
  }
  if (abandoned) registry_.setDocumentAbandoned(deviceId, false);
  return StatusResult::success();
}

StatusResult StatusResolver::prepareForOperation(std::string_view deviceId, OperationCode code,
                                                 StatusPrepMode mode) {
  const int number = static_cast<int>(code);
  // Code 5 and codes 8 to 25 are gated. Any other code in kCheck mode returns at once, with no
  // device I/O. In kResolve mode even an ungated code is refreshed and checked.
  const bool gated = number == 5 || (number >= 8 && number <= kLastOperationCode);
  if (!gated && mode == StatusPrepMode::kCheck) return StatusResult::success();

  StatusResult refreshed = updateStatusFlags(deviceId);
  if (!refreshed.ok) return refreshed;
  const std::optional<DeviceSession> session = registry_.get(deviceId);
  if (!session) return sessionNotFound();

  const FatalGate gate = session->statusCache.gate;
  OperationGateResult verdict = evaluateOperationGate(gate, code);
  if (!verdict.allowed) {
    // A refusal is stored as the last error here, because no resolveStatus runs to store it.
    registry_.setLastError(deviceId, verdict.code, verdict.message);
    return StatusResult::failure(verdict.code, std::move(verdict.message));
  }
  if (mode != StatusPrepMode::kResolve) return StatusResult::success();
  // Codes 8 to 18 and 22 to 25 need a clean document state. For example, code 20 in kResolve mode
  // passes the gate and returns without resolving.
  const bool documentOperation = (number >= 8 && number <= 18) || (number >= 22 && number <= 25);
  if (!documentOperation) return StatusResult::success();
  // Closing the shift is what a register with a dead fiscal storage still may do; resolving
  // would refuse it.
  if (code == OperationCode::kCloseShift && gate == FatalGate::kFnFatal) {
    return StatusResult::success();
  }
  // Reads the status again from the device before resolving, rather than reusing the refresh
  // above.
  return resolveStatus(deviceId);
}

}  // namespace zr24_driver
