// Forming of sale and correction checks on the register: the open document, the check's
// requisites, the positions, the payments and the closing command, in packet mode or command
// by command, and the guard that cancels a document left unfinished. Called by
// DriverCore::processCheck and processCorrectionCheck on the caller's thread; the context
// holds copies, and the registry is written only through its own locked operations.
//
// A check is registered at most once and the answer says whether it was: inside the open
// document no command that changes it is sent twice, and a close whose reply is lost is
// settled by the register's status and its fiscal document number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/check_dto.h"
#include "contracts/result_dto.h"
#include "driver/device_registry.h"
#include "driver/device_session.h"
#include "driver/ffd_capability.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"
#include "transport/transport_failure.h"

namespace zr24_driver {

// Checks whether a marked position's code was checked and accepted, and has it checked and
// accepted now when not. Filled in by the core; may be empty when marked goods are not sold.
struct MarkingCodeReadiness {
  bool ok = false;
  MarkingKmEntry entry;
  std::string error;
};

// Everything one check forming needs; built by DriverCore::processFormingCheck.
struct CheckFormingContext {
  CheckFormingContext(std::string deviceIdIn, zr24_contracts::dto::ProcessCheckRequestDto requestIn,
                      DeviceSession sessionIn, zr24_transport::ITransport* transportIn,
                      const zr24_protocol::Zr24Protocol* protocolIn,
                      DeviceRegistry* registryIn);

  std::string deviceId;
  zr24_contracts::dto::ProcessCheckRequestDto request;  // correction flag set by the caller
  FfdCapability ffd;
  // Copy taken after the register information was read; packetModeActive follows the
  // document.
  DeviceSession session;
  zr24_transport::ITransport* transport = nullptr;      // not owned
  const zr24_protocol::Zr24Protocol* protocol = nullptr;  // not owned
  DeviceRegistry* registry = nullptr;                    // not owned
  // The fiscal storage's last document number read before the open; none when the storage
  // is not usable. Decides a close whose reply was lost.
  std::optional<int> documentNumberBefore;
  // Called for each marked position under FFD 1.2 (code, measure, quantity, attempts).
  std::function<MarkingCodeReadiness(std::string_view, int, double, int)> ensureMarkingCode;
};

// Guard of one open document. Unless the check was committed (or its fate was handed to the
// status resolution), it cancels the document (0x32) when it ends, leaves packet mode, and
// marks the session when the cancel fails. Never throws.
class PacketDocumentScope {
 public:
  PacketDocumentScope(CheckFormingContext& context, bool packetMode);
  ~PacketDocumentScope();
  PacketDocumentScope(const PacketDocumentScope&) = delete;
  PacketDocumentScope& operator=(const PacketDocumentScope&) = delete;

  void commit() { committed_ = true; }
  void fail() { failed_ = true; }
  // The document's state is unknown: no cancel; the session is marked so that the next
  // status resolution cancels whatever is still open.
  void abandon() { abandoned_ = true; }
  // Nothing is open any more (the register said so): no cancel.
  void settled() { settled_ = true; }
  // Does now what the destructor would (once). True when the document may still be open on
  // the register: its cancel failed, or it was abandoned.
  bool finish();

 private:
  bool finished_ = false;
  bool mayBeOpen_ = false;
  CheckFormingContext& context_;
  bool packetMode_ = false;
  bool committed_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
  bool settled_ = false;
};

// The exec options the command would get inside a check on this session: attempts 1 for
// 0x42 and 0x48, else the retry count; 0x31 and 0x32 always wait (0x31 in packet mode also
// without I/O time-out and once); other commands wait unless packet mode is active and the
// command is silent.
zr24_protocol::Zr24ExecOptions resolveExecOptions(const DeviceSession& session,
                                                  std::uint8_t command);

zr24_protocol::CloseDocumentExRequest buildCloseDocumentRequest(
    const zr24_contracts::dto::CheckParametersDto& check, bool electronic,
    const FfdCapability& ffd, const DeviceSession& session);

// The output document of a closed check from the close reply; the site address falls back
// to the tax authority's site.
zr24_contracts::dto::DocumentOutputParametersDto mapCloseResponseToOutput(
    const zr24_protocol::CloseDocumentExResponse& reply, std::string_view siteAddress);

// What the package would make the register do wrong, worded for 1C; empty when the package
// may be sent. Runs before the document is opened: values that are not finite, operation
// types and taxation systems out of range, frame bytes in texts, electronic payment entries
// without an amount, missing correction data.
std::string validateCheckRequest(const zr24_contracts::dto::ProcessCheckRequestDto& request);

// What one check forming gave: the response for 1C, and on a failure what the failing
// command met (kRefusedByRegister: the register refused it; kOutcomeUnknown: the check may
// have been registered; kNone when no register command failed).
struct CheckFormingResult {
  zr24_contracts::dto::ProcessCheckResponseDto response;
  zr24_transport::FailureKind failureKind = zr24_transport::FailureKind::kNone;
};

// The whole sequence from the open to the close. ok with "CHECK_FORMED" and the output, or
// the failure text and its kind; the document is cancelled on every failure after the open.
CheckFormingResult executeProcessCheck(CheckFormingContext& context);

// Step 7 of the sequence: one position of the package. False with the failure text.
bool sendCheckPosition(CheckFormingContext& context,
                       const zr24_contracts::dto::CheckPositionDto& position, std::string* error);

// The options of a command sent inside the open document: resolveExecOptions, then tried
// once when the command changes the document, and in packet mode every awaited command too.
zr24_protocol::Zr24ExecOptions documentCommandOptions(const CheckFormingContext& context,
                                                      std::uint8_t command);

// Added to the failure text when the cancel of the document failed.
constexpr std::string_view kDocumentMayBeOpenText =
    ". Аннулировать документ не удалось: документ может оставаться открытым, он будет "
    "аннулирован при следующей операции";

// The text 1C gets when the register could not be asked whether the check was registered.
constexpr std::string_view kCheckMayBeRegisteredText =
    ". Состояние ККТ прочитать не удалось: чек мог быть зарегистрирован, проверьте ККТ "
    "перед повтором";

}  // namespace zr24_driver
