// GetCurrentStatus (the status read alone) and ReportCurrentStatusOfSettlements (the report
// on the current state of settlements, 0x59, then the status read). The report is a fiscal
// document: 0x59 is sent once, and when its reply is lost the fiscal storage's document
// number read before and after says whether it was made.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/result_dto.h"
#include "contracts/shift_request_dto.h"
#include "driver/current_status.h"
#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "driver/driver_core.h"
#include "driver/fn_availability.h"
#include "driver/register_reads.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::GetCurrentStatusRequestDto;
using zr24_contracts::dto::GetCurrentStatusResponseDto;
using zr24_contracts::dto::ReportCurrentStatusRequestDto;
using Result = DataOperationResult<GetCurrentStatusResponseDto>;

constexpr std::string_view kDefaultCashierName = "Администратор";

bool fnUsableNow(DeviceOperation& operation) {
  return operation.refreshSession() && fn_availability::isFnAvailable(operation.session());
}

// The number of the fiscal storage's last document; none when it cannot be read.
std::optional<int> readLastDocument(const DeviceOperation& operation) {
  return readFsLastDocument(operation.protocol(), operation.transport(), operation.attempts());
}

}  // namespace

Result DriverCore::getCurrentStatus(const GetCurrentStatusRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kGetCurrentStatus);
  if (!operation.begin()) return operation.failure<Result>();
  operation.markBusy();
  std::string error;
  const bool fnUsable = fnUsableNow(operation);
  GetCurrentStatusResponseDto record;
  if (!collectCurrentStatusOutput(makeRunTypedCommand(operation, &error), &record, fnUsable)) {
    return operation.commandFailed<Result>(error);
  }
  return Result::success(std::move(record));
}

Result DriverCore::reportCurrentStatus(const ReportCurrentStatusRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId,
                            OperationCode::kReportCurrentStatusOfSettlements);
  if (!operation.begin()) return operation.failure<Result>();
  if (!isValidCashierInn(request.cashierInn)) {
    return operation.refuse<Result>(kInvalidCashierInnCode, std::string(kInvalidCashierInnText));
  }
  operation.markBusy();
  const std::string operatorText = formatOperatorName(
      request.cashierName.empty() ? kDefaultCashierName : std::string_view(request.cashierName),
      request.cashierInn);

  std::string error;
  std::string saleAddress = request.saleAddress;
  std::string saleLocation = request.saleLocation;
  if (saleAddress.empty() || saleLocation.empty()) {
    ensureKktInfo(request.deviceId, &error);
    if (operation.refreshSession() && operation.session().kktInfo.loaded) {
      const KktInfoCache& cache = operation.session().kktInfo;
      if (saleAddress.empty()) saleAddress = cache.saleAddress;
      if (saleLocation.empty()) saleLocation = cache.saleLocation;
    }
  }

  const int mode = operation.refreshSession() ? operation.session().printDocOnReceiptPaper : 0;
  ReceiptTapeScope tape(operation);
  if (!tape.apply(resolveReceiptTapeSuppressPrint(request.printRequired, mode,
                                                  ReceiptTapePrintContext::kOtherDocument),
                  &error)) {
    return operation.commandFailed<Result>(error);
  }
  bool fnUsable = false;
  if (fnUsableNow(operation)) {
    const std::optional<int> before = readLastDocument(operation);
    // Sent once: a second 0x59 after a lost reply would print a second report. When its reply
    // is lost, the report made a fiscal-storage document if the number moved on.
    const SettledCommand sent = sendOnceThenSettle(
        operation.transport(),
        [&](std::string* sendError) {
          return protocol_.reportCurrentStatus(operation.transport(), operatorText, saleAddress,
                                               saleLocation, sendError, 1);
        },
        [&] {
          const std::optional<int> after = readLastDocument(operation);
          if (!before || !after) return CommandOutcome::kUnknown;
          return *after > *before ? CommandOutcome::kDone : CommandOutcome::kNotDone;
        });
    if (sent.outcome != CommandOutcome::kDone) {
      return settledCommandFailed<Result>(operation, tape, sent);
    }
    fnUsable = true;
  }
  std::string ignored;
  tape.restore(&ignored);

  GetCurrentStatusResponseDto record;
  // Once the report is made the answer says so, also when the status read that follows fails:
  // the fields it could not read are left out. Without a report a failed read is the failure.
  const bool read = collectCurrentStatusOutput(
      makeRunTypedCommand(operation, &error), &record, fnUsable,
      fnUsable ? OnReadFailure::kFillWhatWasRead : OnReadFailure::kLeaveRecord);
  if (!read && !fnUsable) return operation.commandFailed<Result>(error);
  return Result::success(std::move(record));
}

}  // namespace zr24_driver
