/*
 * Implements the operation skeleton. operationProfile looks up a fixed table. begin() copies the
 * session from the core's registry, checks that it is ready, finds its transport, sets the
 * deadline and the optional I/O override, then prepares the status. markBusy() writes the busy
 * state. The destructor resets that state and clears the override, and the deadline_ member clears
 * the deadline afterwards. The receipt-tape functions read the PU mask, keep one bit and write the
 * requested value. ReceiptTapeScope pairs apply() with a restore that runs at most once, either
 * called directly or from its destructor.
 */
#include "driver/device_operation.h"

#include <algorithm>
#include <chrono>

#include "driver/driver_core.h"
#include "protocol/zr24_kkt_settings.h"

namespace zr24_driver {
namespace {

// Short aliases keep each table row on one line.
constexpr auto kCheck = StatusPrepMode::kCheck;
constexpr auto kResolve = StatusPrepMode::kResolve;
constexpr std::optional<StatusPrepMode> kNoPrep = std::nullopt;

// One row per device operation: code, text after "Device is not ready for " (null: no ready
// check), status preparation, busy mark, executing mark. The marking-code operations check
// session and transport only.
const OperationProfile kProfiles[] = {
    {OperationCode::kEquipmentTest, "equipment test", kNoPrep, true, false},
    {OperationCode::kGetDataKkt, "data request", kCheck, true, true},
    {OperationCode::kOpenShift, "open shift", kResolve, true, false},
    {OperationCode::kCloseShift, "close shift", kResolve, true, false},
    {OperationCode::kCashInOutcome, "cash in/outcome", kResolve, true, false},
    {OperationCode::kPrintTextDocument, "print text document", kResolve, true, false},
    {OperationCode::kProcessCheck, "process check", kResolve, true, false},
    {OperationCode::kProcessCorrectionCheck, "process check", kResolve, true, false},
    {OperationCode::kOpenSessionRegistrationKm, nullptr, kResolve, false, false},
    {OperationCode::kRequestKm, nullptr, kResolve, false, false},
    {OperationCode::kGetProcessingKmResult, nullptr, kCheck, false, false},
    {OperationCode::kConfirmKm, nullptr, kResolve, false, false},
    {OperationCode::kCloseSessionRegistrationKm, nullptr, kNoPrep, false, false},
    {OperationCode::kGetCurrentStatus, "status request", kCheck, true, false},
    {OperationCode::kOpenCashDrawer, "open cash drawer", kCheck, true, false},
    {OperationCode::kGetLineLength, "line length", kCheck, true, false},
    {OperationCode::kPrintXReport, "X-report", kResolve, true, false},
    {OperationCode::kPrintCheckCopy, "print check copy", kResolve, true, false},
    {OperationCode::kOperationFn, "FN operation", kResolve, true, true},
    {OperationCode::kReportCurrentStatusOfSettlements, "settlement status report", kResolve,
     true, false},
};

// Options as awaited() describes them: the reply is awaited, the I/O time-out is kept, and
// `attempts` is passed through. The free receipt-tape functions use it without a DeviceOperation.
zr24_protocol::Zr24ExecOptions awaitedWith(int attempts) {
  return zr24_protocol::Zr24ExecOptions{true, false, attempts};
}

}  // namespace

// Linear search of the table. A code with no row, such as kConnectEquipment, gets a profile
// holding only its code: no ready check, no preparation, and both marks false.
OperationProfile operationProfile(OperationCode code) {
  for (const OperationProfile& profile : kProfiles) {
    if (profile.code == code) return profile;
  }
  OperationProfile none;
  none.code = code;
  return none;
}

// ---- OperationDeadlineGuard ----

OperationDeadlineGuard::~OperationDeadlineGuard() {
  // A guard whose set() never ran holds null, so a begin() that failed before the deadline leaves
  // the transport untouched.
  if (transport_ != nullptr) transport_->clearOperationDeadline();
}

// For example, 5000 gives a deadline five seconds after now on the steady clock, which wall-clock
// changes do not move. The transport is remembered only after the deadline is set, so the
// destructor clears only what was set.
void OperationDeadlineGuard::set(zr24_transport::ITransport& transport, int timeoutMs) {
  OperationDeadline deadline;
  deadline.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  deadline.active = true;
  transport.setOperationDeadline(deadline);
  transport_ = &transport;
}

// ---- DeviceOperation ----

DeviceOperation::DeviceOperation(DriverCore& core, std::string_view deviceId, OperationCode code)
    : core_(core), deviceId_(deviceId), profile_(operationProfile(code)) {}

// busy_ is set only by markBusy, so an operation that failed in begin() never resets a state it
// did not change.
DeviceOperation::~DeviceOperation() {
  try {
    if (busy_) core_.registry_.setState(deviceId_, DeviceState::kReady, OperationCode::kNone);
  } catch (...) {
    // A destructor may run while an exception travels; nothing may leave it.
  }
  // The override is cleared only when begin() set it, which needs a positive time-out and
  // timeouts.ioOverride.
  if (ioOverride_ && transport_ != nullptr) transport_->clearIoTimeoutOverride();
  // deadline_ clears the deadline as the last step.
}

// Each step needs the one before it: the ready check reads the session copy, and the deadline
// needs the transport. Failures before the preparation are recorded with store false, so the
// session's last error stays as it was.
bool DeviceOperation::begin(OperationTimeouts timeouts) {
  std::optional<DeviceSession> session = core_.registry_.get(deviceId_);
  if (!session) {
    record(kErrorSessionNotFound, kTextSessionNotFound, false);
    return false;
  }
  session_ = std::move(*session);
  if (profile_.notReadyText != nullptr && session_.state != DeviceState::kReady) {
    record(kErrorNotReady, std::string("Device is not ready for ") + profile_.notReadyText,
           false);
    return false;
  }
  transport_ = core_.findTransport(deviceId_);
  if (transport_ == nullptr) {
    record(kErrorTransportUnavailable, kTextTransportNotFound, false);
    return false;
  }

  // For example, a session of 3000 with a minimum of 10000 gives 10000. The same session with a
  // minimum of 0 gives 3000. A session of 0 with a minimum of 0 gives 0.
  const int timeoutMs = timeouts.minimumMs > 0
                            ? std::max(session_.timeoutMs, timeouts.minimumMs)
                            : session_.timeoutMs;
  // With 0 or less, neither the deadline nor the I/O override is set.
  if (timeoutMs > 0) {
    deadline_.set(*transport_, timeoutMs);
    if (timeouts.ioOverride) {
      transport_->setIoTimeoutOverrideMs(timeoutMs);
      ioOverride_ = true;
    }
  }

  // The preparation runs after the deadline is set, so its commands count against the same
  // deadline.
  if (profile_.statusPrep) {
    StatusResult prepared =
        core_.prepareDeviceStatus(deviceId_, profile_.code, *profile_.statusPrep);
    if (!prepared.ok) {
      record(prepared.code, std::move(prepared.message), true);
      return false;
    }
  }
  return true;
}

// The kExecuting write replaces kBusy, and both carry the profile's code. The destructor resets to
// kReady with operation kNone either way.
void DeviceOperation::markBusy() {
  core_.registry_.setState(deviceId_, DeviceState::kBusy, profile_.code);
  busy_ = true;
  if (profile_.executing) {
    core_.registry_.setState(deviceId_, DeviceState::kExecuting, profile_.code);
  }
}

bool DeviceOperation::refreshSession() {
  std::optional<DeviceSession> session = core_.registry_.get(deviceId_);
  if (!session) return false;
  session_ = std::move(*session);
  return true;
}

const zr24_protocol::Zr24Protocol& DeviceOperation::protocol() const { return core_.protocol_; }

// A retry count of 0 or less gives one attempt; the session default of 3 gives three.
int DeviceOperation::attempts() const {
  return session_.retryCount > 0 ? session_.retryCount : 1;
}

zr24_protocol::Zr24ExecOptions DeviceOperation::awaited() const {
  return awaitedWith(attempts());
}

// With store false, the code and text stay in this object only. With true, they also become the
// session's last error through the registry.
void DeviceOperation::record(int code, std::string text, bool store) {
  code_ = code;
  message_ = std::move(text);
  if (store) core_.registry_.setLastError(deviceId_, code_, message_);
}

// ---- Receipt-tape bit ----

bool applyPuReceiptTapeBit(const zr24_protocol::Zr24Protocol& protocol,
                           zr24_transport::ITransport& transport, int bit, bool suppress,
                           int attempts, PuReceiptTapePrintControl* control, std::string* error) {
  // With a null control the outcome goes into local and is dropped. The reset before any command
  // means a failed read leaves changed false, so a later restore writes nothing.
  PuReceiptTapePrintControl local;
  PuReceiptTapePrintControl& result = control != nullptr ? *control : local;
  result = PuReceiptTapePrintControl{};
  int mask = 0;
  if (!zr24_protocol::readPuParametersMask(protocol, transport, &mask, error,
                                           awaitedWith(attempts))) {
    return false;
  }
  // For example, a mask of 0x85 with bit 7 gives (0x85 >> 7) & 1 = 1, so previousBit is true.
  result.previousBit = ((static_cast<unsigned int>(mask) >> bit) & 1U) != 0;
  if (!zr24_protocol::setPuParameterBit(protocol, transport, bit, suppress, error,
                                        awaitedWith(attempts))) {
    return false;
  }
  // changed is set only once the write succeeded. For example, previousBit true with suppress
  // false gives changed true, and restore then writes true back.
  result.changed = suppress != result.previousBit;
  return true;
}

bool restorePuReceiptTapeBit(const zr24_protocol::Zr24Protocol& protocol,
                             zr24_transport::ITransport& transport, int bit,
                             const PuReceiptTapePrintControl& control, int attempts,
                             std::string* error) {
  // An unchanged bit needs no command, so this answers true at once.
  if (!control.changed) return true;
  return zr24_protocol::setPuParameterBit(protocol, transport, bit, control.previousBit, error,
                                          awaitedWith(attempts));
}

// restore() does nothing once restore() or keep() has cleared pending_; its error text is dropped
// here.
ReceiptTapeScope::~ReceiptTapeScope() {
  try {
    std::string ignored;
    restore(&ignored);
  } catch (...) {
    // Putting the bit back is best effort once the operation is over.
  }
}

// pending_ becomes true only when both the read and the write succeeded.
bool ReceiptTapeScope::apply(bool suppress, std::string* error) {
  // A failed apply leaves nothing to put back: the failure ends the operation.
  pending_ = applyPuReceiptTapeBit(operation_.protocol(), operation_.transport(),
                                   kPuReceiptTapeBit, suppress, operation_.attempts(),
                                   &control_, error);
  return pending_;
}

bool ReceiptTapeScope::restore(std::string* error) {
  if (!pending_) return true;
  // pending_ is cleared before the command, so a failed restore is not tried again by the
  // destructor.
  pending_ = false;
  return restorePuReceiptTapeBit(operation_.protocol(), operation_.transport(), kPuReceiptTapeBit,
                                 control_, operation_.attempts(), error);
}

}  // namespace zr24_driver
