// Marking codes (KM) of labelled goods: checking a code with the register's fiscal storage,
// polling for the result, accepting or rejecting it, and the registration session around
// these calls. The state is the MarkingKmSession of each device session; the operations read
// it from the caller's session copy and write it back through DeviceRegistry. Called by the
// driver core's marking-code operations and by check forming for a marked position. Holds no
// state or lock of its own; runs on the caller's thread (the result poll sleeps there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/device_registry.h"
#include "driver/device_session.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_driver {

// One check of a marking code.
struct RequestKmParams {
  std::string guid;
  std::string markingCode;  // Base64 text, as 1C passes it
  int plannedStatus = 1;
  double quantity = 1.0;
  int measureOfQuantity = 0;
  int numerator = 0;  // a fractional quantity: numerator / denominator
  int denominator = 0;
  bool waitForResult = false;  // poll the register until the check has a result
  bool notSendToServer = false;
  int checkMode = 0;  // sent when notSendToServer is false
};

struct RequestKmResult {
  bool ok = false;
  bool checking = false;
  bool checkingResult = false;
  std::string resultXml;  // the RequestKMResult document
  std::string message;
};

struct ProcessingKmResult {
  bool ok = false;
  int requestStatus = 2;  // 2 until an entry is found, then 0
  std::string resultXml;  // the ProcessingKMResult document
  std::string message;
};

struct ConfirmKmResult {
  bool ok = false;
  std::string message;
};

// What DriverCore::getProcessingKmResult answers; requestStatus goes to the dispatcher's aux.
struct GetProcessingKmCoreResult {
  bool ok = false;
  int code = 0;
  std::string message;
  int requestStatus = 2;  // 2 on every failure
  std::string resultXml;
};

// The marking-code failures of the operations below.
constexpr int kErrorMarking = 2017;
constexpr const char* kTextKmShiftNotOpen = "Для работы с КМ необходимо открыть смену";
constexpr const char* kTextKmSessionNotOpen = "Сессия регистрации КМ не открыта";
constexpr const char* kTextKmEmptyCode = "Передан пустой код маркировки";
constexpr const char* kTextKmBadBase64 = "Некорректный Base64 кода маркировки";
constexpr const char* kTextKmUnobtainable = "Результат проверки КМ не может быть получен";
constexpr const char* kTextKmNotFound = "Не найден результат проверки кода маркировки";
constexpr const char* kTextKmMissingAfterConfirm = "КМ не найден после подтверждения";

// The result poll: at most this many status reads, this far apart.
constexpr int kKmPollLimit = 30;
constexpr int kKmPollIntervalMs = 50;

// Every operation is static. "Usable fiscal storage" and "shift open" are judged from the
// session copy's status cache, so callers pass a copy taken after their status preparation.
// The 0x79 commands wait for their replies and are tried the session's retry count (at least
// once), except in ensureKmReadyForCheck, whose caller gives the count.
class MarkingKmRegistry {
 public:
  MarkingKmRegistry() = delete;

  // The open flag of the session's marking session.
  static bool isSessionOpen(const DeviceSession& session);
  // checking = (value2 == 0), checkingResult = bit 1 of value1. False when an output is null.
  static bool deriveCheckingFlags(const zr24_protocol::MarkCodeCheckResponse& reply,
                                  bool* checking, bool* checkingResult);
  // "n/d" for a proper fraction (d > 0, n < d), else the quantity with six decimals and a
  // point, whatever the process locale.
  static std::string buildQuantityString(const RequestKmParams& params);

  // A new open marking session (earlier entries and a parked one dropped). False with
  // kTextKmShiftNotOpen when no shift is open, or with an empty text when the registry no
  // longer holds the device.
  static bool openSession(DeviceRegistry& registry, std::string_view deviceId,
                          const DeviceSession& session, std::string* error);
  // A copy of the entry stored under the code (byte for byte), or none.
  static std::optional<MarkingKmEntry> find(const DeviceSession& session,
                                            std::string_view markingCode);
  // The stored result of a code as a ProcessingKMResult document; sends nothing (registry,
  // protocol and transport are not used). Without a usable fiscal storage the result is
  // false with zeros.
  static ProcessingKmResult getProcessingKmResult(DeviceRegistry& registry,
                                                  std::string_view deviceId,
                                                  const DeviceSession& session,
                                                  const zr24_protocol::Zr24Protocol& protocol,
                                                  zr24_transport::ITransport& transport,
                                                  std::string_view markingCode);
  // Ends the exchange with 0x79 sub-command 3 when `allowDeviceCommand`, the marking session
  // is open and the fiscal storage usable (a failure leaves everything as it was, false with
  // the protocol's text); then stores a closed empty session, resets the caller's copy and
  // drops a parked one.
  static bool closeSession(DeviceRegistry& registry, std::string_view deviceId,
                           DeviceSession& session, const zr24_protocol::Zr24Protocol& protocol,
                           zr24_transport::ITransport& transport, bool allowDeviceCommand,
                           std::string* error);
  // Stores the entry under its code (insert or replace) and makes it the last code; nothing
  // when the registry no longer holds the device.
  static void upsert(DeviceRegistry& registry, std::string_view deviceId, MarkingKmEntry entry);
  // Checks a code (0x79 sub 1, and with waitForResult polls sub 0), stores its entry and
  // refreshes the caller's copy. Without a usable fiscal storage stores a neutral entry and
  // sends nothing.
  static RequestKmResult requestKm(DeviceRegistry& registry, std::string_view deviceId,
                                   DeviceSession& session,
                                   const zr24_protocol::Zr24Protocol& protocol,
                                   zr24_transport::ITransport& transport,
                                   const RequestKmParams& params);
  // Accepts (type 0) or rejects (any other type, the entry is erased) a checked code with
  // 0x79 sub 2 (skipped without a usable fiscal storage). An accepted code answers ok and
  // sends nothing. The caller's copy is not refreshed.
  static ConfirmKmResult confirmKm(DeviceRegistry& registry, std::string_view deviceId,
                                   const DeviceSession& session,
                                   const zr24_protocol::Zr24Protocol& protocol,
                                   zr24_transport::ITransport& transport,
                                   std::string_view markingCode, int confirmationType);
  // Makes a code ready for a check position: an accepted entry is used as it is; otherwise
  // the code is checked with GUID "inline" (waiting for the result) and accepted. *entry
  // (may be null) receives the accepted entry. False with the reason in *error (may be null).
  // `attempts` is per 0x79 command: pass 1 inside an open document, where the acceptance
  // changes the document and must not be sent twice.
  static bool ensureKmReadyForCheck(DeviceRegistry& registry, std::string_view deviceId,
                                    const DeviceSession& session,
                                    const zr24_protocol::Zr24Protocol& protocol,
                                    zr24_transport::ITransport& transport,
                                    std::string_view markingCode, int measureOfQuantity,
                                    double quantity, int attempts, MarkingKmEntry* entry,
                                    std::string* error);

 private:
  static RequestKmResult requestKm(DeviceRegistry& registry, std::string_view deviceId,
                                   DeviceSession& session,
                                   const zr24_protocol::Zr24Protocol& protocol,
                                   zr24_transport::ITransport& transport,
                                   const RequestKmParams& params, int attempts);
  static ConfirmKmResult confirmKm(DeviceRegistry& registry, std::string_view deviceId,
                                   const DeviceSession& session,
                                   const zr24_protocol::Zr24Protocol& protocol,
                                   zr24_transport::ITransport& transport,
                                   std::string_view markingCode, int confirmationType,
                                   int attempts);
};

}  // namespace zr24_driver
