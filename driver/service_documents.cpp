// The service documents and the cash drawer: X-report, cash-in and cash-out, the copy of a
// check stored in the fiscal storage, and opening the drawer.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "driver/driver_core.h"
#include "driver/ffd_capability.h"
#include "driver/fn_availability.h"
#include "driver/register_reads.h"
#include "driver/reply_fields.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdCashAmount;
using zr24_protocol::kCmdOpenDrawer;
using zr24_protocol::kCmdRegisterInfo;

using zr24_contracts::dto::CashInOutcomeRequestDto;
using zr24_contracts::dto::CashInOutcomeResponseDto;
using zr24_contracts::dto::PrintCheckCopyRequestDto;
using zr24_contracts::dto::PrintXReportRequestDto;
using CashResult = DataOperationResult<CashInOutcomeResponseDto>;

constexpr std::string_view kDefaultCashierName = "Администратор";

constexpr int kCopyNumberCode = 2017;
constexpr std::string_view kCopyNumberText = "Номер документа должен быть больше '0'";
constexpr int kCopyFirmwareCode = 2017;
constexpr std::string_view kCopyFirmwareText =
    "Для печати копии чека требуется прошивка ККТ версии 665.4.35 или выше. Обновите прошивку.";

constexpr int kCashAmountCode = 2017;
constexpr std::string_view kCashAmountText = "Некорректная сумма внесения или выплаты";
constexpr std::string_view kCashOutcomeUnknownText =
    ". Результат операции прочитать не удалось: внесение или выплата могли быть выполнены";

constexpr int kInfoCashBalance = 7;
constexpr int kCashInDocumentType = 4;
constexpr int kCashOutDocumentType = 5;
// Half a kopeck: two cash amounts closer than this are the same amount.
constexpr double kMoneyTolerance = 0.005;

std::string operatorText(const std::string& name, const std::string& inn) {
  return formatOperatorName(name.empty() ? kDefaultCashierName : std::string_view(name), inn);
}

// The PrintDocOnReceiptPaper mode of a fresh copy of the session; 0 when it is gone.
int receiptTapeMode(DeviceOperation& operation) {
  return operation.refreshSession() ? operation.session().printDocOnReceiptPaper : 0;
}

// ---- Cash documents ----

// The cash in the drawer (0x02 sub-number 7), read the same whatever the process locale.
std::optional<double> readCashBalance(DeviceOperation& operation, std::string* error) {
  std::string reply;
  std::string ignored;
  if (!operation.protocol().executeCommandTyped(operation.transport(), kCmdRegisterInfo,
                                                {kInfoCashBalance}, &reply,
                                                error != nullptr ? error : &ignored,
                                                operation.awaited())) {
    return std::nullopt;
  }
  const std::string field = reply::firstReplyField(reply, std::to_string(kInfoCashBalance));
  double balance = 0.0;
  if (field.empty()) return balance;
  double parsed = std::nan("");
  reply::toDouble(field, &parsed);
  if (!std::isfinite(parsed)) {
    if (error != nullptr) *error = "Некорректный остаток наличных в ответе ККТ (0x02): " + field;
    return std::nullopt;
  }
  return parsed;
}

zr24_protocol::Zr24ExecOptions once() { return zr24_protocol::Zr24ExecOptions{true, false, 1}; }

// Drops the open cash document, once; `abandon` marks a document that could not be dropped,
// so that the next status resolution cancels it rather than registering it.
template <typename Abandon>
void cancelCashDocument(DeviceOperation& operation, Abandon abandon) {
  std::string ignored;
  if (!operation.protocol().cancelDocument(operation.transport(), &ignored, 1)) abandon();
}

// Open, amount and close, each sent once. A refused or unanswered command before the close
// cancels the document; a close the register refused leaves it open, so it is cancelled as
// well. A close without a reply may have moved the money: the status tells whether the
// document is still open (then it is cancelled), and the cash balance whether the amount
// went through. On a failure *kind is what the failing command met.
template <typename Abandon>
CommandOutcome runCashDocument(DeviceOperation& operation, bool cashIn, double amount,
                               const std::string& operatorName, std::string* error,
                               zr24_transport::FailureKind* kind, Abandon abandon) {
  const zr24_protocol::Zr24Protocol& protocol = operation.protocol();
  zr24_transport::ITransport& transport = operation.transport();
  const std::optional<double> before = readCashBalance(operation, error);
  if (!before) {
    *kind = transport.lastFailure().kind;
    return CommandOutcome::kNotDone;
  }

  // Is a document open now? A status that cannot be read leaves the document to the next
  // status resolution, which must cancel it rather than close it.
  const auto readDocumentOpen = [&]() -> std::optional<bool> {
    const std::optional<StatusFlags> status =
        readStatusFlags(protocol, transport, operation.attempts());
    if (!status) {
      abandon();
      return std::nullopt;
    }
    return documentOpen(status->document);
  };

  // A refused open left nothing open; an unanswered one may have, and what it opened is
  // cancelled.
  const SettledCommand open = sendOnceThenSettle(
      transport,
      [&](std::string* sendError) {
        return protocol.openDocument(transport,
                                     cashIn ? kCashInDocumentType : kCashOutDocumentType,
                                     operatorName, zr24_protocol::OpenDocumentOptions{},
                                     sendError, once());
      },
      [&] {
        const std::optional<bool> opened = readDocumentOpen();
        if (!opened) return CommandOutcome::kUnknown;
        return *opened ? CommandOutcome::kDone : CommandOutcome::kNotDone;
      });
  if (!open.answered) {
    if (open.outcome == CommandOutcome::kDone) cancelCashDocument(operation, abandon);
    *error = open.error;
    *kind = open.failure.kind;
    return CommandOutcome::kNotDone;
  }
  std::string reply;
  if (!protocol.executeCommandTyped(transport, kCmdCashAmount, {std::string(), amount}, &reply,
                                    error, once())) {
    *kind = transport.lastFailure().kind;
    cancelCashDocument(operation, abandon);
    return CommandOutcome::kNotDone;
  }

  const SettledCommand close = sendOnceThenSettle(
      transport,
      [&](std::string* sendError) { return protocol.closeDocument(transport, sendError, once()); },
      [&] {
        const std::optional<bool> stillOpen = readDocumentOpen();
        if (!stillOpen) return CommandOutcome::kUnknown;
        if (*stillOpen) {
          cancelCashDocument(operation, abandon);
          return CommandOutcome::kNotDone;
        }
        const std::optional<double> after = readCashBalance(operation, nullptr);
        if (!after) return CommandOutcome::kUnknown;
        const double moved = *after - *before;
        const double expected = cashIn ? amount : -amount;
        // A zero amount moves nothing either way: the balance cannot tell.
        if (amount < kMoneyTolerance) return CommandOutcome::kUnknown;
        if (std::fabs(moved - expected) < kMoneyTolerance) return CommandOutcome::kDone;
        if (std::fabs(moved) < kMoneyTolerance) return CommandOutcome::kNotDone;
        return CommandOutcome::kUnknown;
      });
  if (close.answered) return CommandOutcome::kDone;
  *error = close.error;
  *kind = close.failure.kind;
  if (close.failure.refusedByRegister()) cancelCashDocument(operation, abandon);
  return close.outcome;
}

}  // namespace

// ---- DriverCore operations ----

OperationResult DriverCore::printXReport(const PrintXReportRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kPrintXReport);
  if (!operation.begin()) return operation.failure<OperationResult>();
  if (!isValidCashierInn(request.cashierInn)) {
    return operation.refuse<OperationResult>(kInvalidCashierInnCode,
                                             std::string(kInvalidCashierInnText));
  }
  operation.markBusy();
  const std::string operatorName = operatorText(request.cashierName, request.cashierInn);

  ReceiptTapeScope tape(operation);
  std::string error;
  const bool suppress = resolveReceiptTapeSuppressPrint(
      request.printRequired, receiptTapeMode(operation), ReceiptTapePrintContext::kOtherDocument);
  if (!tape.apply(suppress, &error)) return operation.commandFailed<OperationResult>(error);
  const bool printed =
      protocol_.printXReport(operation.transport(), operatorName, &error, operation.attempts());
  std::string ignored;
  tape.restore(&ignored);
  if (!printed) return operation.commandFailed<OperationResult>(error);
  return OperationResult::success({});
}

OperationResult DriverCore::printCheckCopy(const PrintCheckCopyRequestDto& request) {
  if (request.checkNumber < 1) {
    return OperationResult::failure(kCopyNumberCode, std::string(kCopyNumberText));
  }
  DeviceOperation operation(*this, request.deviceId, OperationCode::kPrintCheckCopy);
  // The status is prepared first, so that the register information read below sees the
  // fiscal storage as it is.
  if (!operation.begin()) return operation.failure<OperationResult>();
  std::string error;
  if (!ensureKktInfo(request.deviceId, &error)) {
    return operation.commandFailed<OperationResult>(error);
  }
  std::string firmware;
  if (operation.refreshSession() && operation.session().kktInfo.loaded) {
    firmware = operation.session().kktInfo.firmwareVersion;
  }
  if (!isFirmwareAtLeast(firmware, 665, 4, 35)) {
    return operation.fail<OperationResult>(kCopyFirmwareCode, std::string(kCopyFirmwareText));
  }
  if (fn_availability::isNonFiscalMode(operation.session())) {
    // No fiscal storage to copy from: nothing is printed.
    return OperationResult::success({});
  }
  operation.markBusy();

  ReceiptTapeScope tape(operation);
  const bool suppress = resolveReceiptTapeSuppressPrint(true, receiptTapeMode(operation),
                                                        ReceiptTapePrintContext::kCheckCopy);
  if (!tape.apply(suppress, &error)) return operation.commandFailed<OperationResult>(error);
  const bool printed = protocol_.printFnReceiptCopy(operation.transport(), request.checkNumber,
                                                    &error, operation.attempts());
  std::string ignored;
  tape.restore(&ignored);
  if (!printed) return operation.commandFailed<OperationResult>(error);
  return OperationResult::success({});
}

OperationResult DriverCore::openCashDrawer(std::string_view deviceId, int argument) {
  DeviceOperation operation(*this, deviceId, OperationCode::kOpenCashDrawer);
  if (!operation.begin()) return operation.failure<OperationResult>();
  operation.markBusy();
  std::string reply;
  std::string error;
  if (!protocol_.executeCommandTyped(operation.transport(), kCmdOpenDrawer, {argument}, &reply,
                                     &error, operation.awaited())) {
    return operation.commandFailed<OperationResult>(error);
  }
  return OperationResult::success({});
}

CashResult DriverCore::cashInOutcome(const CashInOutcomeRequestDto& request) {
  // An amount that is no number would go out as a text the register reads its own way.
  if (!std::isfinite(request.amount)) {
    return CashResult::failure(kCashAmountCode, std::string(kCashAmountText));
  }
  DeviceOperation operation(*this, request.deviceId, OperationCode::kCashInOutcome);
  if (!operation.begin()) return operation.failure<CashResult>();
  operation.markBusy();
  if (!isValidCashierInn(request.cashierInn)) {
    return operation.refuse<CashResult>(kInvalidCashierInnCode,
                                        std::string(kInvalidCashierInnText));
  }
  const std::string operatorName = operatorText(request.cashierName, request.cashierInn);

  ReceiptTapeScope tape(operation);
  std::string error;
  const bool suppress = resolveReceiptTapeSuppressPrint(
      request.printRequired, receiptTapeMode(operation), ReceiptTapePrintContext::kOtherDocument);
  if (!tape.apply(suppress, &error)) return operation.commandFailed<CashResult>(error);

  const bool cashIn = request.amount >= 0.0;
  const double amount = std::fabs(request.amount);
  zr24_transport::FailureKind kind = zr24_transport::FailureKind::kNone;
  const CommandOutcome outcome = runCashDocument(
      operation, cashIn, amount, operatorName, &error, &kind,
      [this, &request] { registry_.setDocumentAbandoned(request.deviceId, true); });
  std::string ignored;
  tape.restore(&ignored);
  if (outcome != CommandOutcome::kDone) {
    return operation.notCarriedOut<CashResult>(outcome, std::move(error), kind,
                                               kCashOutcomeUnknownText);
  }
  CashInOutcomeResponseDto response;
  response.success = true;
  response.operationType = cashIn ? "CASH_IN" : "CASH_OUTCOME";
  response.amount = request.amount;
  response.message = "CASH_IN_OUTCOME_DONE";
  return CashResult::success(std::move(response));
}

}  // namespace zr24_driver
