// The result records of the driver core's operations: ok, a code and a text for the person,
// and the value or response record on success. A failure carries default data.
#pragma once

#include <string>
#include <utility>

namespace zr24_driver {

struct OperationResult {
  bool ok = false;
  int code = 0;
  std::string message;
  std::string value;

  static OperationResult success(std::string value) { return {true, 0, {}, std::move(value)}; }
  static OperationResult failure(int code, std::string message) {
    return {false, code, std::move(message), {}};
  }
};

template <typename T>
struct DataOperationResult {
  bool ok = false;
  int code = 0;
  std::string message;
  T data{};

  static DataOperationResult success(T data) { return {true, 0, {}, std::move(data)}; }
  static DataOperationResult failure(int code, std::string message) {
    return {false, code, std::move(message), T{}};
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
