// The common skeleton of the core's device operations, as guards: find the session, require
// it ready, find its transport, set the operation deadline, prepare the register's status,
// mark the session busy; and, on every way out (exceptions included), put the session back
// to Ready, clear the I/O time-out override and the deadline. Also the receipt-tape bit of a
// document, put back by its own guard. Used only inside DriverCore's operations, on the
// caller's thread.
//
//   DeviceOperation operation(*this, request.deviceId, OperationCode::kPrintXReport);
//   if (!operation.begin()) return operation.failure<OperationResult>();
//   operation.markBusy();
//   ReceiptTapeScope tape(operation);
//   if (!tape.apply(suppress, &error)) return operation.commandFailed<OperationResult>(error);
//   if (!protocol_.printXReport(operation.transport(), ..., &error, operation.attempts()))
//     return operation.commandFailed<OperationResult>(error);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/device_session.h"
#include "driver/operation_result.h"
#include "driver/send_once.h"
#include "driver/status_resolver.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_driver {

class DriverCore;

// How an operation runs through the skeleton.
struct OperationProfile {
  OperationCode code = OperationCode::kNone;
  // Follows "Device is not ready for "; null: the operation needs no ready state.
  const char* notReadyText = nullptr;
  std::optional<StatusPrepMode> statusPrep;  // none: no status preparation
  bool markBusy = false;
  bool executing = false;  // kExecuting right after kBusy
};

// The profile of each device operation; operations outside the skeleton (connect,
// disconnect, settings form, auto-setup) get an empty profile.
OperationProfile operationProfile(OperationCode code);

// The time-outs an operation puts on its transport.
struct OperationTimeouts {
  // The deadline is the session's time-out, at least this (0: none when the session's is 0).
  int minimumMs = 0;
  // Also hand the same time-out to the transport as its I/O override.
  bool ioOverride = false;
};

// Sets the operation deadline on a transport and clears it when destroyed.
class OperationDeadlineGuard {
 public:
  OperationDeadlineGuard() = default;
  ~OperationDeadlineGuard();
  OperationDeadlineGuard(const OperationDeadlineGuard&) = delete;
  OperationDeadlineGuard& operator=(const OperationDeadlineGuard&) = delete;

  // Deadline now + timeoutMs on the steady clock, active.
  void set(zr24_transport::ITransport& transport, int timeoutMs);

 private:
  zr24_transport::ITransport* transport_ = nullptr;
};

class DeviceOperation {
 public:
  DeviceOperation(DriverCore& core, std::string_view deviceId, OperationCode code);
  // Ready (operation 0) when it marked the session busy, then the override and the deadline
  // cleared. Never throws.
  ~DeviceOperation();
  DeviceOperation(const DeviceOperation&) = delete;
  DeviceOperation& operator=(const DeviceOperation&) = delete;

  // Session (3005), ready state (3004 "Device is not ready for ..."), transport (3002),
  // deadline, status preparation (its failure stored as the last error). False with code()
  // and message(); failures before the preparation change no session.
  bool begin(OperationTimeouts timeouts = {});
  // kBusy with the operation's code (and kExecuting where the profile says so).
  void markBusy();

  const std::string& deviceId() const { return deviceId_; }
  // The copy taken by begin(); refreshSession() takes a new one (false when it is gone).
  const DeviceSession& session() const { return session_; }
  bool refreshSession();
  zr24_transport::ITransport& transport() const { return *transport_; }
  const zr24_protocol::Zr24Protocol& protocol() const;
  // Attempts per device command: the session's retry count, at least 1.
  int attempts() const;
  // Awaited replies, the I/O time-out kept, attempts().
  zr24_protocol::Zr24ExecOptions awaited() const;

  int code() const { return code_; }
  const std::string& message() const { return message_; }
  // The failure of begin() (or the last one recorded) as a result record.
  template <typename Result>
  Result failure() const {
    return Result::failure(code_, message_);
  }
  // A failed device command: stored as the last error with 3006, returned as 3006.
  template <typename Result>
  Result commandFailed(std::string text) {
    return fail<Result>(kErrorDeviceCommand, std::move(text));
  }
  // The same, with the kind of the failure in the result record.
  template <typename Result>
  Result commandFailed(std::string text, zr24_transport::FailureKind kind) {
    Result result = commandFailed<Result>(std::move(text));
    result.failureKind = kind;
    return result;
  }
  // A command that changes a document or the register and was not carried out (the text with
  // the kind it met), or may have been (`outcome` unknown: the text ends in `unknownSuffix`,
  // the kind is kOutcomeUnknown). Stored and returned as commandFailed.
  template <typename Result>
  Result notCarriedOut(CommandOutcome outcome, std::string text,
                       zr24_transport::FailureKind kind, std::string_view unknownSuffix) {
    if (outcome != CommandOutcome::kUnknown) return commandFailed<Result>(std::move(text), kind);
    text += unknownSuffix;
    return commandFailed<Result>(std::move(text), zr24_transport::FailureKind::kOutcomeUnknown);
  }
  template <typename Result>
  Result notCarriedOut(const SettledCommand& sent, std::string_view unknownSuffix) {
    return notCarriedOut<Result>(sent.outcome, sent.error, sent.failure.kind, unknownSuffix);
  }
  // Any other failure that is stored as the session's last error.
  template <typename Result>
  Result fail(int code, std::string text) {
    record(code, std::move(text), true);
    return failure<Result>();
  }
  // A refusal that is not stored (a check of the request's own fields).
  template <typename Result>
  Result refuse(int code, std::string text) {
    record(code, std::move(text), false);
    return failure<Result>();
  }

 private:
  void record(int code, std::string text, bool store);

  DriverCore& core_;
  std::string deviceId_;
  OperationProfile profile_;
  DeviceSession session_;
  zr24_transport::ITransport* transport_ = nullptr;
  bool busy_ = false;
  bool ioOverride_ = false;
  int code_ = 0;
  std::string message_;
  OperationDeadlineGuard deadline_;
};

// What applyPuReceiptTapeBit did, kept for restorePuReceiptTapeBit.
struct PuReceiptTapePrintControl {
  bool changed = false;      // bit 7 was written with a value other than the one read
  bool previousBit = false;  // bit 7 as read before the document
};

constexpr int kPuReceiptTapeBit = 7;

// Reads the PU parameter mask, keeps its bit, sets it to `suppress` (written only on change).
// False with the protocol's text; after a failed read the control stays all false.
bool applyPuReceiptTapeBit(const zr24_protocol::Zr24Protocol& protocol,
                           zr24_transport::ITransport& transport, int bit, bool suppress,
                           int attempts, PuReceiptTapePrintControl* control, std::string* error);
// Writes the bit back only when apply changed it; true without a command otherwise.
bool restorePuReceiptTapeBit(const zr24_protocol::Zr24Protocol& protocol,
                             zr24_transport::ITransport& transport, int bit,
                             const PuReceiptTapePrintControl& control, int attempts,
                             std::string* error);

// The receipt-tape bit of one document: apply() before the document; the bit is put back
// when the scope ends (exceptions included) unless restore() or keep() ran first. Declare it
// after the DeviceOperation, so that the bit goes back while the session is still busy.
class ReceiptTapeScope {
 public:
  explicit ReceiptTapeScope(const DeviceOperation& operation) : operation_(operation) {}
  ~ReceiptTapeScope();
  ReceiptTapeScope(const ReceiptTapeScope&) = delete;
  ReceiptTapeScope& operator=(const ReceiptTapeScope&) = delete;

  bool apply(bool suppress, std::string* error);
  // Puts the bit back now; false with the protocol's text. Later calls do nothing.
  bool restore(std::string* error);
  // Leaves the bit as the document set it.
  void keep() { pending_ = false; }
  const PuReceiptTapePrintControl& control() const { return control_; }

 private:
  const DeviceOperation& operation_;
  PuReceiptTapePrintControl control_;
  bool pending_ = false;
};

}  // namespace zr24_driver
