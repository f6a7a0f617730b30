// Reads and caches the register's status words before a device operation, refuses what the
// register's fatal state forbids, keeps the register clock within 480 s of the PC's, and for
// document operations brings the register into a clean state (start of work, a document left
// open closed or cancelled). DriverCore owns one; it runs on the caller's thread and holds no
// lock of its own (each registry call takes the registry's mutex for its own duration).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "driver/device_registry.h"
#include "driver/device_session.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_driver {

struct StatusResult {
  bool ok = false;
  int code = 0;  // 0 on success
  std::string message;

  static StatusResult success() { return {true, 0, {}}; }
  static StatusResult failure(int code, std::string message) {
    return {false, code, std::move(message)};
  }
};

struct OperationGateResult {
  bool allowed = false;
  FatalGate gate = FatalGate::kNone;
  int code = 0;  // 0, or 3004 when refused
  std::string message;
};

enum class StatusPrepMode {
  kCheck = 0,    // refresh the status and apply the gate
  kResolve = 1,  // also bring the register into a clean state for a document
};

// Registers may drift this far from the PC clock before the driver sets theirs.
constexpr long kMaxClockDriftSeconds = 480;

class StatusResolver {
 public:
  using TransportLookup = std::function<zr24_transport::ITransport*(std::string_view deviceId)>;
  // The PC's wall clock in seconds since the epoch; std::time unless a test injects one.
  using WallClock = std::function<std::time_t()>;

  StatusResolver(DeviceRegistry& registry, const zr24_protocol::Zr24Protocol& protocol,
                 TransportLookup transportLookup, WallClock wallClock = {});

  // fStatus 0: kNone; any bit of 0xFF3F: kKktFatal; anything else: kFnFatal.
  static FatalGate classifyFatal(int fStatus);
  // kNone allows all, kKktFatal nothing, kFnFatal only GetDataKKT, CloseShift,
  // GetCurrentStatus, PrintXReport, PrintCheckCopy, OperationFN and the settlements report.
  static bool isOperationAllowed(FatalGate gate, OperationCode code);
  // A refusal carries 3004 and the gate's text.
  static OperationGateResult evaluateOperationGate(FatalGate gate, OperationCode code);

  // Link probe, 0x00, then the session's status cache replaced whole. 3006 or 3005.
  StatusResult readAndCacheStatus(std::string_view deviceId,
                                  zr24_transport::ITransport& transport, int attempts);
  // Reads the register clock and, when it is more than 480 s off, sets it, or answers 2017
  // while bit 2 of `statusWord` (shift open) is set. With onlyIfEnabled and the session's
  // SyncDateTime off it does nothing.
  StatusResult syncTimeIfNeeded(std::string_view deviceId,
                                zr24_transport::ITransport& transport, int statusWord,
                                int attempts, std::string* error, bool onlyIfEnabled);
  // Status read plus, with SyncDateTime on and no fatal gate, the clock step.
  StatusResult updateStatusFlags(std::string_view deviceId);
  // The clock step whatever the SyncDateTime setting (OpenShift's explicit synchronisation).
  StatusResult syncDateTime(std::string_view deviceId);
  // Status read, gate, start of work, a document left open closed or cancelled, clock. The
  // session shows kResolvingStatus meanwhile and gets back the state it had before, on every
  // way out; a failure is also stored as the session's last error.
  StatusResult resolveStatus(std::string_view deviceId);
  // What every gated operation runs before its busy mark (failures of the gate are stored as
  // the session's last error).
  StatusResult prepareForOperation(std::string_view deviceId, OperationCode code,
                                   StatusPrepMode mode);

 private:
  StatusResult resolveOpenDocument(std::string_view deviceId,
                                   zr24_transport::ITransport& transport, int attempts,
                                   DeviceSession* session);
  std::time_t now() const;

  DeviceRegistry& registry_;
  const zr24_protocol::Zr24Protocol& protocol_;
  TransportLookup transportLookup_;
  WallClock wallClock_;
};

}  // namespace zr24_driver
