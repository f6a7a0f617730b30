/*
 * Reads the register's current status into a GetCurrentStatusResponseDto through a command runner
 * that makeRunTypedCommand binds to a DeviceOperation. collectCurrentStatusOutput issues a fixed
 * sequence of reads, stops at the first failure and parses each reply into a fresh record. When
 * the FN is unusable, only the document counters and cash balance are read, and the FN fields take
 * their defaults. OnReadFailure chooses whether a failed read leaves the caller's record untouched
 * or replaces it with what was read.
 */
#include "driver/current_status.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "driver/device_operation.h"
#include "driver/fn_availability.h"
#include "driver/reply_fields.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdDocumentCounters;
using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdRegisterInfo;

using zr24_contracts::dto::GetCurrentStatusResponseDto;
using zr24_contracts::dto::OperationCounters;


// Masks applied to the integer in field 2 of the FnData {2} warnings reply.
constexpr int kFnWarningError = 0x01;
constexpr int kFnWarningFail = 0x82;  // bit 1 or bit 7
constexpr int kFnWarningOverflow = 0x04;

// echo is the parameter number the read was made with, such as "7" for the {7} reads, passed on to
// the field parser.
std::vector<std::string> fieldsOf(const std::string& reply, std::string_view echo) {
  return reply::fieldsFromResponse(reply, echo);
}

// An integer field; `fallback` when it is missing or does not read.
int intField(const std::vector<std::string>& fields, std::size_t index, int fallback = 0) {
  int value = fallback;
  if (index < fields.size()) reply::toInt(fields[index], &value);
  return value;
}

// Starts at 0.0, which stays when the index is past the end.
double moneyField(const std::vector<std::string>& fields, std::size_t index) {
  double value = 0.0;
  if (index < fields.size()) reply::toDouble(fields[index], &value);
  return value;
}

// The sum of the fields that read as integers; the others are skipped.
std::int32_t sumOfIntegerFields(const std::vector<std::string>& fields) {
  // Summed in 64 bits and clamped into the int32 range: fields "5", "x" and "7" give 12, and a sum
  // past 2147483647 gives 2147483647.
  std::int64_t sum = 0;
  for (const std::string& field : fields) {
    int value = 0;
    if (reply::toInt(field, &value)) sum += value;
  }
  sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(sum);
}

// The documents counter and the cash balance, which every read gives.
void fillCountersAndCash(const std::string& documentsReply, const std::string& cashReply,
                         GetCurrentStatusResponseDto* record) {
  record->documentsCounter = sumOfIntegerFields(fieldsOf(documentsReply, "7"));
  record->cashBalance = moneyField(fieldsOf(cashReply, "7"), 0);
}

// Used when the FN is unusable; the cash read runs only once the documents read has succeeded.
bool collectReduced(const RunTypedCommand& run, GetCurrentStatusResponseDto* record,
                    OnReadFailure onFailure) {
  std::string documents;
  std::string cash;
  bool complete = run(kCmdDocumentCounters, {7}, &documents);
  // A failed reply is cleared so that nothing partial is parsed into the record.
  if (!complete) documents.clear();
  if (complete && !run(kCmdRegisterInfo, {7}, &cash)) {
    cash.clear();
    complete = false;
  }
  // With kLeaveRecord an incomplete read returns false and leaves *record as it was; otherwise the
  // record is replaced even when incomplete, with a missing reply counting as empty.
  if (!complete && onFailure == OnReadFailure::kLeaveRecord) return false;
  GetCurrentStatusResponseDto filled;
  fn_availability::applyCurrentStatusFnDefaults(filled);
  fillCountersAndCash(documents, cash, &filled);
  *record = std::move(filled);
  return complete;
}

}  // namespace

RunTypedCommand makeRunTypedCommand(const DeviceOperation& operation, std::string* error) {
  // Captures operation by reference and error by pointer, so the runner must not outlive either;
  // every command writes its error to the same string.
  return [&operation, error](std::uint8_t command,
                             const std::vector<zr24_protocol::TypedParam>& fields,
                             std::string* reply) {
    return operation.protocol().executeCommandTyped(operation.transport(), command, fields, reply,
                                                    error, operation.awaited());
  };
}

std::string registerDateTimeFromReply(const std::string& reply) {
  const std::vector<std::string> fields = fieldsOf(reply, "5");
  if (fields.empty()) return {};
  // Date from field 0, and time from field 1 when present, else an empty time.
  return zr24DateTimeToIso(fields[0], fields.size() >= 2 ? fields[1] : std::string());
}

void applyFnWarningsToDto(const std::string& warningsReply, const std::string& validityReply,
                          bool* fnError, bool* fnOverflow, bool* fnFail,
                          std::string* fnValidityDate) {
  const std::vector<std::string> warnings = fieldsOf(warningsReply, "2");
  int word = 0;
  // With fewer than three fields the word is unknown, and all three flags come out false.
  const bool known = warnings.size() >= 3;
  if (known) reply::toInt(warnings[2], &word);
  const auto bits = static_cast<unsigned int>(word);
  if (fnError != nullptr) *fnError = known && (bits & kFnWarningError) != 0;
  if (fnOverflow != nullptr) *fnOverflow = known && (bits & kFnWarningOverflow) != 0;
  if (fnFail != nullptr) *fnFail = known && (bits & kFnWarningFail) != 0;

  // Each output pointer may be null and is then skipped; the validity reply is parsed only when
  // its date is asked for.
  if (fnValidityDate == nullptr) return;
  const std::vector<std::string> validity = fieldsOf(validityReply, "14");
  *fnValidityDate = validity.empty() ? std::string() : zr24DateTimeToIso(validity[0], {});
}

// Fields 0 to 3 are the check count, checks amount, correction check count and correction amount;
// missing ones give zero.
OperationCounters mapCountersFromRaw(const std::string& reply, std::string_view echo) {
  const std::vector<std::string> fields = fieldsOf(reply, echo);
  OperationCounters counters;
  counters.checkCount = intField(fields, 0);
  counters.totalChecksAmount = moneyField(fields, 1);
  counters.correctionCheckCount = intField(fields, 2);
  counters.totalCorrectionChecksAmount = moneyField(fields, 3);
  return counters;
}

bool collectCurrentStatusOutput(const RunTypedCommand& runTypedCommand,
                                GetCurrentStatusResponseDto* record, bool fnUsable,
                                OnReadFailure onFailure) {
  if (record == nullptr) return false;
  if (!fnUsable) return collectReduced(runTypedCommand, record, onFailure);

  std::string shift;
  std::string check;
  std::string clock;
  std::string documents;
  std::string counters[4];
  std::string cash;
  std::string backlog;
  std::string warnings;
  std::string validity;
  struct Read {
    std::uint8_t command;
    std::vector<zr24_protocol::TypedParam> fields;
    std::string* reply;
  };
  const Read reads[] = {
      {kCmdFnData, {6}, &shift},
      {kCmdFnData, {3}, &check},
      {kCmdRegisterInfo, {5}, &clock},
      {kCmdDocumentCounters, {7}, &documents},
      {kCmdFnData, {23, 0, 1}, &counters[0]},
      {kCmdFnData, {23, 0, 2}, &counters[1]},
      {kCmdFnData, {23, 0, 3}, &counters[2]},
      {kCmdFnData, {23, 0, 4}, &counters[3]},
      {kCmdRegisterInfo, {7}, &cash},
      {kCmdFnData, {7}, &backlog},
      {kCmdFnData, {2}, &warnings},
      {kCmdRegisterInfo, {14}, &validity},
  };
  bool complete = true;
  // Reads run in table order and stop at the first failure; that reply is cleared, and later ones
  // stay empty.
  for (const Read& read : reads) {
    if (!runTypedCommand(read.command, read.fields, read.reply)) {
      read.reply->clear();
      complete = false;
      break;
    }
  }
  if (!complete && onFailure == OnReadFailure::kLeaveRecord) return false;

  GetCurrentStatusResponseDto filled;
  const std::vector<std::string> shiftFields = fieldsOf(shift, "6");
  filled.shiftNumber = intField(shiftFields, 0);
  filled.shiftClosingCheckNumber = intField(shiftFields, 2);
  // A shift field 1 equal to 1 gives state 2; any other value, including a missing field, gives 1.
  filled.shiftState = intField(shiftFields, 1) == 1 ? 2 : 1;
  filled.checkNumber = intField(fieldsOf(check, "3"), 0);
  filled.dateTime = registerDateTimeFromReply(clock);
  fillCountersAndCash(documents, cash, &filled);
  const std::vector<std::string> backlogFields = fieldsOf(backlog, "7");
  filled.backlogDocumentsCounter = intField(backlogFields, 1);
  filled.backlogDocumentFirstNumber = intField(backlogFields, 2);
  // The first backlog date needs both fields 3 and 4; with fewer than five fields it keeps its
  // default.
  if (backlogFields.size() >= 5) {
    filled.backlogDocumentFirstDateTime = zr24DateTimeToIso(backlogFields[3], backlogFields[4]);
  }
  applyFnWarningsToDto(warnings, validity, &filled.fnError, &filled.fnOverflow, &filled.fnFail,
                       &filled.fnValidityDate);
  // The four {23, 0, n} replies map in order onto counters, with n = 1 giving counters[0].
  for (std::size_t i = 0; i < filled.counters.size(); ++i) {
    filled.counters[i] = mapCountersFromRaw(counters[i], "23");
  }
  *record = std::move(filled);
  return complete;
}

}  // namespace zr24_driver
