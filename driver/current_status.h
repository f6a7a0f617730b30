// The register's current state read into the status record that GetCurrentStatus,
// ReportCurrentStatusOfSettlements and CloseShift answer with: shift, check and document
// numbers, the cash balance, the backlog of documents not yet sent, the fiscal storage's
// warnings and validity date, and the per-operation counters of the shift.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result_dto.h"
#include "driver/device_operation.h"
#include "driver/send_once.h"
#include "protocol/zr24_protocol.h"

namespace zr24_driver {

// Sends one command with typed fields and waits for its reply; true with the reply data in
// *reply, false with the protocol's text in the error text the function was built with.
using RunTypedCommand = std::function<bool(
    std::uint8_t command, const std::vector<zr24_protocol::TypedParam>& fields,
    std::string* reply)>;

// A RunTypedCommand over the operation's transport: awaited replies, the operation's attempts,
// every failure's text into *error (which must outlive the function).
RunTypedCommand makeRunTypedCommand(const DeviceOperation& operation, std::string* error);

// What the status read leaves in the record when one of its commands fails.
enum class OnReadFailure {
  kLeaveRecord,      // the record stays as it was
  kFillWhatWasRead,  // the replies read before the failure fill their fields; the fields of
                     // the replies not read keep the values a missing field gives
};

// Reads the status with twelve commands when the fiscal storage is usable, else with two (the
// document counters and the cash balance; the rest takes the neutral values). Stops at the
// first failed command and returns false; writes *record when every command succeeded, and
// after a failure only as `onFailure` says.
bool collectCurrentStatusOutput(const RunTypedCommand& runTypedCommand,
                                zr24_contracts::dto::GetCurrentStatusResponseDto* record,
                                bool fnUsable,
                                OnReadFailure onFailure = OnReadFailure::kLeaveRecord);

// The fiscal storage's warning flags from the reply of 0x78 sub-number 2 (its third field
// after the echo: bit 0 error, bit 2 overflow, bit 1 or 7 failure; all false with fewer
// fields) and its validity date from the reply of 0x02 sub-number 14 (empty without a field).
void applyFnWarningsToDto(const std::string& warningsReply, const std::string& validityReply,
                          bool* fnError, bool* fnOverflow, bool* fnFail,
                          std::string* fnValidityDate);

// One operation type's counters from a reply of 0x78 sub-number 23: check count, total,
// correction count, correction total; a missing or unreadable field stays 0.
zr24_contracts::dto::OperationCounters mapCountersFromRaw(const std::string& reply,
                                                          std::string_view echo);

// The date and time of a 0x02 sub-number 5 reply (fields after the echo "5"): both fields,
// the date alone with one, empty with none.
std::string registerDateTimeFromReply(const std::string& reply);

// Added to the text of a failed shift or report command whose reply was lost when the
// register's state could not be read afterwards either: the caller must check the register.
inline constexpr std::string_view kOutcomeUnknownSuffix =
    ". Состояние ККТ прочитать не удалось: операция могла быть выполнена";

// The answer to a shift or report command that the register did not carry out, or may have
// (the text then ends in kOutcomeUnknownSuffix); the receipt-tape bit is put back first.
template <typename Result>
Result settledCommandFailed(DeviceOperation& operation, ReceiptTapeScope& tape,
                            const SettledCommand& sent) {
  std::string ignored;
  tape.restore(&ignored);
  return operation.notCarriedOut<Result>(sent, kOutcomeUnknownSuffix);
}

}  // namespace zr24_driver
