/*
 * Holds ITransport's shared state, each part under its own plain mutex: a lazily built link state
 * and the last failure record, which failWith fills as it sets the caller's text. The other
 * members are defaults for transports without serial connect, reconnect or a time-out override.
 */
#include "transport/transport.h"

#include <utility>

#include "base/error_text.h"

namespace zr24_transport {

// Assignment copies neither the link state nor the failure: the target drops its link state, which
// is rebuilt on next use, and its failure record is cleared, even on self-assignment.
ITransport& ITransport::operator=(const ITransport& other) {
  if (this != &other) {
    std::lock_guard<std::mutex> lock(linkStateMutex_);
    linkState_.reset();
  }
  clearFailure();
  return *this;
}

// Only the first call runs make; later calls ignore it and return the same object.
LinkState& ITransport::linkState(std::unique_ptr<LinkState> (*make)()) {
  std::lock_guard<std::mutex> lock(linkStateMutex_);
  if (!linkState_) linkState_ = make();
  return *linkState_;
}

Failure ITransport::lastFailure() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return lastFailure_;
}

void ITransport::recordFailure(Failure failure) {
  std::lock_guard<std::mutex> lock(failureMutex_);
  lastFailure_ = std::move(failure);
}

void ITransport::clearFailure() { recordFailure(Failure{}); }

// Always returns false so a caller can return its result directly; the record's detail equals the
// text given to the caller.
bool ITransport::failWith(std::string* error, std::string_view text, FailureKind kind,
                          int systemError) {
  zr24_base::setError(error, text);
  Failure failure;
  failure.kind = kind;
  failure.systemError = systemError;
  failure.detail.assign(text.data(), text.size());
  recordFailure(std::move(failure));
  return false;
}

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone:
      return "None";
    case FailureKind::kRefusedByRegister:
      return "RefusedByRegister";
    case FailureKind::kNoReply:
      return "NoReply";
    case FailureKind::kLinkLost:
      return "LinkLost";
    case FailureKind::kTimedOut:
      return "TimedOut";
    case FailureKind::kRefusedBeforeSending:
      return "RefusedBeforeSending";
    case FailureKind::kOutcomeUnknown:
      return "OutcomeUnknown";
  }
  return "None";
}

bool ITransport::connectSerial(const SerialConnectionParameters& /*parameters*/,
                               std::string* error) {
  return failWith(error, "Serial transport is not supported",
                  FailureKind::kRefusedBeforeSending);
}

int ITransport::availableReceiveBytes() const { return 0; }

bool ITransport::reconnect(std::string* error) {
  return failWith(error, "Reconnect is not supported by transport",
                  FailureKind::kRefusedBeforeSending);
}

void ITransport::setIoTimeoutOverrideMs(int /*timeoutMs*/) {}

void ITransport::clearIoTimeoutOverride() {}

}  // namespace zr24_transport
