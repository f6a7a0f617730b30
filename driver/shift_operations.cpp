// OpenShift and CloseShift. Opening or closing a shift changes the register for good, so
// each shift command is sent once; when its reply is lost, the shift state read back says
// whether the register acted. Both run under a deadline and an I/O time-out of at least
// 10 s, since registers take their time to print the shift report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result_dto.h"
#include "contracts/shift_request_dto.h"
#include "driver/current_status.h"
#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "driver/driver_core.h"
#include "driver/ffd_capability.h"
#include "driver/fn_availability.h"
#include "driver/register_reads.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_kkt_settings.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdRegisterInfo;

using zr24_contracts::dto::CloseShiftRequestDto;
using zr24_contracts::dto::GetCurrentStatusResponseDto;
using zr24_contracts::dto::OpenShiftRequestDto;
using zr24_contracts::dto::OpenShiftResponseDto;

constexpr OperationTimeouts kShiftTimeouts{10000, true};

constexpr int kShiftOpenBit = 0x04;  // of the current status word
// Table 8, bit 3 of its first cell: the firmware that knows it needs it set before a shift
// is opened; it is never cleared again.
constexpr int kShiftSettingsTable = 8;
constexpr int kShiftSettingsBit = 3;

// Sends a shift command once. A lost reply is settled by the shift state read back: the
// command was carried out when the shift moved to the wanted state from the other one.
SettledCommand sendShiftCommand(const DeviceOperation& operation, bool opening, bool wasOpen,
                                const SendCommand& send) {
  return sendOnceThenSettle(operation.transport(), send, [&operation, opening, wasOpen] {
    const std::optional<StatusFlags> flags =
        readStatusFlags(operation.protocol(), operation.transport(), operation.attempts());
    if (!flags) return CommandOutcome::kUnknown;
    const bool open = (flags->current & kShiftOpenBit) != 0;
    return open == opening && wasOpen != opening ? CommandOutcome::kDone
                                                 : CommandOutcome::kNotDone;
  });
}

// The receipt-tape decision for a shift document, with the mode of a fresh session copy.
bool suppressPrint(DeviceOperation& operation, std::optional<bool> printRequired) {
  const int mode = operation.refreshSession() ? operation.session().printDocOnReceiptPaper : 0;
  return resolveReceiptTapeSuppressPrint(printRequired, mode,
                                         ReceiptTapePrintContext::kOtherDocument);
}

bool fnUsableNow(DeviceOperation& operation) {
  return operation.refreshSession() && fn_availability::isFnAvailable(operation.session());
}

// The four reads after an opened shift, into *record. The first read that fails ends them,
// with the protocol's text in *error; the fields of the replies not read keep the values of a
// register whose fiscal storage cannot be read (shift number 0, state 1, no date, no
// warnings, no validity date): the shift is open all the same.
void readOpenedShift(const DeviceOperation& operation, std::string* error,
                     OpenShiftResponseDto* record) {
  const RunTypedCommand run = makeRunTypedCommand(operation, error);
  OpenShiftResponseDto filled;
  fn_availability::applyOpenShiftFnDefaults(filled);
  std::string clock;
  std::string warnings;
  std::string validity;
  const std::optional<FsShiftInfo> shift =
      readFsShiftInfo(operation.protocol(), operation.transport(), operation.attempts(), error);
  bool complete = shift.has_value();
  if (complete) {
    filled.shiftNumber = shift->number.value_or(1);
    filled.shiftState = shift->state == 1 ? 2 : 1;
    complete = run(kCmdRegisterInfo, {5}, &clock);
  }
  if (complete) {
    filled.dateTime = registerDateTimeFromReply(clock);
    complete = run(kCmdFnData, {2}, &warnings);
  }
  if (complete) {
    if (!run(kCmdRegisterInfo, {14}, &validity)) validity.clear();
    applyFnWarningsToDto(warnings, validity, &filled.fnError, &filled.fnOverflow,
                         &filled.fnFail, &filled.fnValidityDate);
  }
  *record = std::move(filled);
}

}  // namespace

DataOperationResult<OpenShiftResponseDto> DriverCore::openShift(
    const OpenShiftRequestDto& request) {
  using Result = DataOperationResult<OpenShiftResponseDto>;
  DeviceOperation operation(*this, request.deviceId, OperationCode::kOpenShift);
  if (!operation.begin(kShiftTimeouts)) return operation.failure<Result>();
  if (!operation.refreshSession()) {
    return operation.refuse<Result>(kErrorSessionNotFound, kTextSessionNotFound);
  }
  const bool synchronise =
      request.timeSynchronization.value_or(operation.session().syncDateTimeEnabled);
  if (synchronise) {
    StatusResult synced = statusResolver_.syncDateTime(request.deviceId);
    if (!synced.ok) return operation.fail<Result>(synced.code, std::move(synced.message));
  }
  const bool wasOpen = operation.session().statusCache.shiftOpen;
  operation.markBusy();

  std::string error;
  ensureKktInfo(request.deviceId, &error);
  std::string firmware;
  if (operation.refreshSession() && operation.session().kktInfo.loaded) {
    firmware = operation.session().kktInfo.firmwareVersion;
  }
  if (isFirmwareAtLeast(firmware, 665, 4, 42) || isFirmwareAtLeast(firmware, 565, 1, 42)) {
    if (!zr24_protocol::setSettingsTableBit(protocol_, operation.transport(), kShiftSettingsTable,
                                            kShiftSettingsBit, true, &error,
                                            operation.awaited())) {
      return operation.commandFailed<Result>(error);
    }
  }

  ReceiptTapeScope tape(operation);
  if (!tape.apply(suppressPrint(operation, request.printRequired), &error)) {
    return operation.commandFailed<Result>(error);
  }
  // Sent once: a register that opened the shift refuses a second 0x23, and the shift would be
  // reported as not opened.
  const SettledCommand sent =
      sendShiftCommand(operation, true, wasOpen, [&](std::string* sendError) {
        return protocol_.openShift(operation.transport(), request.cashierName,
                                   request.saleAddress, request.saleLocation, sendError, 1);
      });
  if (sent.outcome != CommandOutcome::kDone) {
    return settledCommandFailed<Result>(operation, tape, sent);
  }

  OpenShiftResponseDto record;
  if (!fnUsableNow(operation)) {
    fn_availability::applyOpenShiftFnDefaults(record);
  } else {
    // A read that failed leaves its fields out of the answer; the shift is open on the
    // register, and the answer says so.
    readOpenedShift(operation, &error, &record);
  }
  std::string ignored;
  tape.restore(&ignored);
  return Result::success(std::move(record));
}

DataOperationResult<GetCurrentStatusResponseDto> DriverCore::closeShift(
    const CloseShiftRequestDto& request) {
  using Result = DataOperationResult<GetCurrentStatusResponseDto>;
  DeviceOperation operation(*this, request.deviceId, OperationCode::kCloseShift);
  if (!operation.begin(kShiftTimeouts)) return operation.failure<Result>();
  // The shift state as the status preparation has just read it.
  const bool wasOpen = operation.refreshSession() && operation.session().statusCache.shiftOpen;
  operation.markBusy();
  if (!isValidCashierInn(request.cashierInn)) {
    return operation.refuse<Result>(kInvalidCashierInnCode, std::string(kInvalidCashierInnText));
  }
  const std::string operatorText = formatOperatorName(request.cashierName, request.cashierInn);

  std::string error;
  ensureKktInfo(request.deviceId, &error);
  ReceiptTapeScope tape(operation);
  if (!tape.apply(suppressPrint(operation, request.printRequired), &error)) {
    return operation.commandFailed<Result>(error);
  }
  // Sent once, as 0x23 is.
  const SettledCommand sent =
      sendShiftCommand(operation, false, wasOpen, [&](std::string* sendError) {
        return protocol_.closeShift(operation.transport(), operatorText, request.saleAddress,
                                    request.saleLocation, sendError, 1);
      });
  if (sent.outcome != CommandOutcome::kDone) {
    return settledCommandFailed<Result>(operation, tape, sent);
  }

  const bool fnUsable = fnUsableNow(operation);
  GetCurrentStatusResponseDto record;
  // The shift is closed on the register, and the answer says so, also when the status read
  // that follows fails: the fields it could not read are left out.
  collectCurrentStatusOutput(makeRunTypedCommand(operation, &error), &record, fnUsable,
                             OnReadFailure::kFillWhatWasRead);
  std::string ignored;
  tape.restore(&ignored);
  return Result::success(std::move(record));
}

}  // namespace zr24_driver
