// The driver's engine: one object per add-in object, called by the operation dispatcher. It
// owns the session registry, one byte transport per connected register, the transport
// factory, the protocol object and the status resolver, and carries out the device life
// cycle (connect, disconnect, test). Every other device operation runs through the common
// skeleton of driver/device_operation.h.
//
// Not thread-safe as a whole: the registry has its own mutex, but the transport map and the
// factory are unguarded, so the core expects one call at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "contracts/check_dto.h"
#include "contracts/device_request_dto.h"
#include "contracts/fiscal_parameters_dto.h"
#include "contracts/result_dto.h"
#include "contracts/shift_request_dto.h"
#include "contracts/km_dto.h"
#include "driver/device_registry.h"
#include "driver/device_session.h"
#include "driver/marking_km_registry.h"
#include "driver/operation_result.h"
#include "driver/register_data.h"
#include "driver/status_resolver.h"
#include "driver/transport_factory.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_driver {

struct MarkingOperationContext;

class DriverCore {
 public:
  // An empty factory is replaced by a DefaultTransportFactory. markFolder: the per-user
  // folder where the marks of abandoned documents outlive the process (DocumentMarks);
  // none keeps them in this object only.
  explicit DriverCore(std::shared_ptr<ITransportFactory> transportFactory,
                      std::optional<std::filesystem::path> markFolder = std::nullopt);
  // The stored transports are destroyed without a disconnect call of the core.
  ~DriverCore();
  // The resolver holds references into the core and a lookup bound to it.
  DriverCore(const DriverCore&) = delete;
  DriverCore& operator=(const DriverCore&) = delete;
  DriverCore(DriverCore&&) = delete;
  DriverCore& operator=(DriverCore&&) = delete;

  // Connects by kind, reads the register identifier with 0xA7 and registers a ready session
  // under it; value = the DeviceID. 3002 unknown kind, 3003 connect failed, 3006 a register
  // command failed, 3001 the DeviceID is connected already. A failure leaves nothing behind.
  OperationResult connectEquipment(const zr24_contracts::dto::ConnectEquipmentRequestDto& request);
  // Closes the transport and drops the session, parking its marking-code session. 3005, 3002;
  // 3007 when the transport fails to close (session and transport stay, DisconnectFailed).
  OperationResult disconnectEquipment(
      const zr24_contracts::dto::DisconnectEquipmentRequestDto& request);
  // Link probe, and with fullTest the serial number and firmware; value = the test text.
  OperationResult equipmentTest(const zr24_contracts::dto::EquipmentTestRequestDto& request);

  // Fills the session's register information cache once per connection (12 commands, 11
  // without a usable fiscal storage); later calls answer from it without device traffic.
  // False with the reason in *error (may be null); nothing is stored then.
  bool ensureKktInfo(std::string_view deviceId, std::string* error);
  // The print line width as a decimal text: 44 for firmware 570..., else from the font
  // setting (table 7) and the register's width read. 3005, 3004, 3002, the status
  // preparation's code, 3006.
  OperationResult getLineLength(std::string_view deviceId);
  // Writes one settings dump per connected register that is ready and has a transport
  // (the catalog's cells as a Markdown table, the password masked), or a line saying why
  // none was written. Called before the logs are sent; reads only, reports nothing and
  // never throws (an exception ends the dump with a warning line).
  void logKktSettingsTable();

  // OperationFN: operation type 3 closes the fiscal storage (0x71), any other registers or
  // re-registers the register (0x60); each is sent once, and a lost reply is settled by the
  // fiscal storage's state. Empty value on success. 15 a document is open, 2005 the storage
  // is not active, 2017 unsent documents or a refused parameter, 2033 the cashier INN, 2009,
  // 2, 2010, 2011 refused parameters (none of these stored as the last error); 3006 a command
  // failed (stored), its text saying so when the outcome could not be read back.
  OperationResult operationFn(const zr24_contracts::dto::OperationFnRequestDto& request);

  // ProcessCheck and ProcessCorrectionCheck: forms the check on the register and answers the
  // output of the closed document. A check is registered at most once, and success means the
  // register holds it. 3005, 3004, 3002, the status preparation's code; 3006 for a refused
  // package, a failed register command or a cancelled check (stored as the last error), its
  // text saying so when the register could not tell whether the check was registered.
  // The rvalue forms take the request over instead of copying it.
  DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> processCheck(
      const zr24_contracts::dto::ProcessCheckRequestDto& request);
  DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> processCheck(
      zr24_contracts::dto::ProcessCheckRequestDto&& request);
  DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> processCorrectionCheck(
      const zr24_contracts::dto::ProcessCheckRequestDto& request);
  DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> processCorrectionCheck(
      zr24_contracts::dto::ProcessCheckRequestDto&& request);

  // Service documents. X-report (0x20) and check copy (0x99, firmware 665.4.35 or later;
  // nothing printed without a usable fiscal storage): empty value. 2033 the cashier INN, 2017
  // a copy number below 1 or the firmware gate, 3006 a command failed.
  OperationResult printXReport(const zr24_contracts::dto::PrintXReportRequestDto& request);
  OperationResult printCheckCopy(const zr24_contracts::dto::PrintCheckCopyRequestDto& request);
  // A cash-in (amount 0 or more) or cash-out (negative amount, its absolute value paid out)
  // document: every command sent once; a failure after the open cancels the document once
  // and answers the original error; a close without a reply is settled by the register's
  // status and its cash balance. 2017 an amount that is not finite, 2033 the cashier INN,
  // 3006 a command failed (the text says so when the outcome could not be read back).
  DataOperationResult<zr24_contracts::dto::CashInOutcomeResponseDto> cashInOutcome(
      const zr24_contracts::dto::CashInOutcomeRequestDto& request);
  // Command 0x80 with the argument as its one field; empty value.
  OperationResult openCashDrawer(std::string_view deviceId, int argument);

  // A non-fiscal text document: text lines cut at 72 CP866 characters, barcodes, in packet
  // mode when the session uses it. 3006 for every failure after the busy mark.
  DataOperationResult<zr24_contracts::dto::PrintTextDocumentResponseDto> printTextDocument(
      const zr24_contracts::dto::PrintTextDocumentRequestDto& request);

  // GetDataKKT: the register parameters (20 reads, 16 without a usable fiscal storage);
  // on success the register information cache is replaced by what was read.
  GetDataKktResult getDataKkt(const zr24_contracts::dto::GetDataKktRequestDto& request);
  // Shifts, the current status and the settlements report. The shift commands (0x23, 0x21)
  // and the report (0x59) are sent once; a lost reply is settled by the shift state or the
  // fiscal storage's document number read back, and when nothing can be read the failure
  // text says the operation may have been carried out. 3005, 3004, 3002, the status
  // preparation's code, 2017 (OpenShift: clock drift in an open shift), 2033 (cashier INN of
  // CloseShift and the report), 3006 a command failed (stored).
  DataOperationResult<zr24_contracts::dto::OpenShiftResponseDto> openShift(
      const zr24_contracts::dto::OpenShiftRequestDto& request);
  // The status read after the shift closed.
  DataOperationResult<zr24_contracts::dto::GetCurrentStatusResponseDto> closeShift(
      const zr24_contracts::dto::CloseShiftRequestDto& request);
  DataOperationResult<zr24_contracts::dto::GetCurrentStatusResponseDto> getCurrentStatus(
      const zr24_contracts::dto::GetCurrentStatusRequestDto& request);
  DataOperationResult<zr24_contracts::dto::GetCurrentStatusResponseDto> reportCurrentStatus(
      const zr24_contracts::dto::ReportCurrentStatusRequestDto& request);
  // Marking codes. Each looks up the session (3005) and the transport (3002), sets the
  // operation deadline and prepares the status (not when closing), without a ready check or
  // a busy mark; the registry works on the session copy taken after the preparation.
  // Failures: 2017 with the registry's text (closing: 3006 with the protocol's text).
  // A new, open marking session (an open shift is required); empty value.
  OperationResult openSessionRegistrationKm(std::string_view deviceId);
  // Ends the register's marking exchange when the session is open and the FN usable, then
  // closes the session and drops its codes; empty value.
  OperationResult closeSessionRegistrationKm(std::string_view deviceId);
  // Checks a code in the open marking session (closed: 2017 "Сессия регистрации КМ не
  // открыта"); value = the RequestKMResult document.
  DataOperationResult<std::string> requestKm(
      const zr24_contracts::dto::RequestKmRequestDto& request);
  // The stored result of the request's code, or of the code checked last when it is empty.
  GetProcessingKmCoreResult getProcessingKmResult(
      const zr24_contracts::dto::ProcessingKmRequestDto& request);
  // Accepts or rejects a checked code, found by code, by GUID or as the only entry.
  OperationResult confirmKm(const zr24_contracts::dto::ConfirmKmRequestDto& request);

  // A copy of the session; none when there is none.
  std::optional<DeviceSession> getSession(std::string_view deviceId) const;
  // The status preparation of a gated operation (StatusResolver::prepareForOperation).
  StatusResult prepareDeviceStatus(std::string_view deviceId, OperationCode code,
                                   StatusPrepMode mode);

 private:
  friend class DeviceOperation;
  friend class DriverCoreTestAccess;

  // The common body of the two check operations.
  DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> processFormingCheck(
      zr24_contracts::dto::ProcessCheckRequestDto request, OperationCode code, bool correction);
  // The common start of a marking-code operation; false with the failure in *context.
  bool beginMarkingOperation(std::string_view deviceId, OperationCode code,
                             MarkingOperationContext* context);

  // The transport stored for the DeviceID; null when there is none.
  zr24_transport::ITransport* findTransport(std::string_view deviceId) const;

  DeviceRegistry registry_;
  std::unordered_map<std::string, std::unique_ptr<zr24_transport::ITransport>> transports_;
  std::shared_ptr<ITransportFactory> transportFactory_;
  zr24_protocol::Zr24Protocol protocol_;
  StatusResolver statusResolver_;
};

}  // namespace zr24_driver
