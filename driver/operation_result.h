// The result records of the driver core's operations: ok, a code and a text for the person,
// and the value or response record on success. A failure carries default data, and the kind
// of failure where a device command failed (kOutcomeUnknown: the register may have carried
// out what it was asked; the text says so too).
#pragma once

#include <string>
#include <utility>

#include "transport/transport_failure.h"

namespace zr24_driver {

struct OperationResult {
  bool ok = false;
  int code = 0;
  std::string message;
  std::string value;
  zr24_transport::FailureKind failureKind = zr24_transport::FailureKind::kNone;

  static OperationResult success(std::string value) {
    return {true, 0, {}, std::move(value), zr24_transport::FailureKind::kNone};
  }
  static OperationResult failure(int code, std::string message) {
    return {false, code, std::move(message), {}, zr24_transport::FailureKind::kNone};
  }
};

template <typename T>
struct DataOperationResult {
  bool ok = false;
  int code = 0;
  std::string message;
  T data{};
  zr24_transport::FailureKind failureKind = zr24_transport::FailureKind::kNone;

  static DataOperationResult success(T data) {
    return {true, 0, {}, std::move(data), zr24_transport::FailureKind::kNone};
  }
  static DataOperationResult failure(int code, std::string message) {
    return {false, code, std::move(message), T{}, zr24_transport::FailureKind::kNone};
  }
};

// The core's own error codes.
constexpr int kErrorSessionExists = 3001;         // "Device session already exists"
constexpr int kErrorTransportUnavailable = 3002;  // no transport made or stored
constexpr int kErrorTransportConnect = 3003;      // the transport's own text
constexpr int kErrorNotReady = 3004;              // not ready, or refused by a status gate
constexpr int kErrorSessionNotFound = 3005;       // "Device session is not found"
constexpr int kErrorDeviceCommand = 3006;         // the protocol's text or the operation's own
constexpr int kErrorTransportDisconnect = 3007;   // the transport's own text
// The register clock is off by more than the allowed drift while a shift is open.
constexpr int kErrorClockDrift = 2017;

constexpr const char* kTextSessionExists = "Device session already exists";
constexpr const char* kTextSessionNotFound = "Device session is not found";
constexpr const char* kTextTransportNotFound = "Transport instance is not found";

}  // namespace zr24_driver
