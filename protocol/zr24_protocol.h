// The ZR24 protocol engine: frames a command, sends it over an ITransport, matches the reply
// (also late replies of silent packet-mode commands), words device errors and retries. The
// driver core owns one Zr24Protocol and lends it out; the object has no state, while the
// packet-id sequence and the queue of pending silent replies belong to the link: each
// transport holds its own, under a lock of its own, so commands to different registers may
// run on different threads without meeting each other's ids or replies. Callers must not
// run two commands over one transport at the same time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/zr24_cp866.h"
#include "transport/transport.h"

namespace zr24_protocol {

// Per-command options, passed by value.
struct Zr24ExecOptions {
  bool awaitResponse = true;  // false: send silently in packet mode, the reply is matched later
  bool noIoTimeout = false;   // true: the reply of this command is awaited without a time-out
  std::int32_t attempts = 1;  // how often the command may be sent; below 1 counts as 1
};

// Protocol dates and times. A Zr24Date or Zr24Date8 whose day, month and year are all 0 is
// unset and goes out as an empty field; a Zr24Time is always written.
struct Zr24Date {
  std::tm value{};  // ddmmyy
};
struct Zr24Date8 {
  std::tm value{};  // ddmmyyyy
};
struct Zr24Time {
  std::tm value{};  // HHMMSS
};

using Zr24TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// One typed command field. The alternative's index selects how it is written: "1"/"0",
// decimal integers, doubles with at most 15 significant digits in the classic conventions,
// strings unchanged (texts are converted to CP866 by the caller), ddmmyy, ddmmyyyy, HHMMSS,
// and a time point as local ddmmyyHHMMSS. The order is part of the contract.
using TypedParam = std::variant<bool, int, std::int64_t, unsigned int, std::uint64_t, double,
                                std::string, Zr24Date, Zr24Date8, Zr24Time, Zr24TimePoint>;

// The request and reply records of the command methods; defined in protocol/zr24_check_types.h.
struct CloseDocumentExRequest;
struct CloseDocumentExResponse;
struct FiscalPositionRequest;
struct FnRegistrationResponse;
struct FnRegistrationWireParams;
struct MarkCodeAttachRequest;
struct MarkCodeCheckRequest;
struct MarkCodeCheckResponse;
struct OfdRequisiteRequest;
struct OpenCorrectionCheckExRequest;
struct OpenCorrectionCheckRequest;
struct OpenDocumentExRequest;
struct OpenDocumentOptions;
struct PaymentRequest;
struct PositionExtrasRequest;
struct PrintRequisiteRequest;

class Zr24Protocol {
 public:
  // Sends one command and, unless it is a silent packet-mode send, waits for its reply.
  // True when the register answered "00" (the reply data replaces *responseData) or when a
  // silent frame went out (*responseData emptied). False with *error in user wording and the
  // link's failure record (ITransport::lastFailure) saying what failed: the register's refusal
  // with its code, no reply, a lost link, a time-out; a field holding 0x02, 0x03 or 0x1C is
  // refused before anything is sent. The record is cleared on success. Either pointer may be
  // null.
  bool executeCommand(zr24_transport::ITransport& transport, std::uint8_t command,
                      const std::vector<std::string>& fields, std::string* responseData,
                      std::string* error, Zr24ExecOptions options) const;

  // executeCommand with each typed value written as its field text.
  bool executeCommandTyped(zr24_transport::ITransport& transport, std::uint8_t command,
                           const std::vector<TypedParam>& params, std::string* responseData,
                           std::string* error, Zr24ExecOptions options) const;

  // The link probe: ENQ, expecting ACK (an echoed ENQ followed by ACK counts), up to 3 tries.
  // False with *error ("Invalid ENQ response: expected ACK", a transport text, ...).
  bool sendEnqAndAwaitAck(zr24_transport::ITransport& transport, std::string* error) const;

  // ---- Command methods ----
  // The records named with "struct" below are defined in protocol/zr24_check_types.h;
  // include that header to build them.

  // Connection, status, clock and link test. Each waits for its reply and is sent up to
  // `attempts` times; false with *error (the engine's text, or the method's own).

  // Link probe, drain, then 0xA7: *equipmentId = the reply's first field (or the text up to
  // ";"), its last 36 characters, as received. "EquipmentId OUT is not provided" when null.
  bool connectEquipmentA7RegisterData(zr24_transport::ITransport& transport,
                                      std::string* equipmentId, std::string* error,
                                      int attempts) const;
  // 0x00: the fatal, current and document status. "Некорректный ответ команды 0x00" with fewer
  // than three fields; "Не удалось разобрать статусы fStatus/cStatus/dStatus" when one is not
  // a strict integer (those read before it stay written).
  bool getStatusFlags(zr24_transport::ITransport& transport, int* fatalStatus,
                      int* currentStatus, int* documentStatus, std::string* error,
                      int attempts) const;
  // 0x13: the register clock; *dateTime is written only when date and time both read.
  bool readKktDateTime(zr24_transport::ITransport& transport, std::tm* dateTime,
                       std::string* error, int attempts) const;
  // 0x14: sets the register clock.
  bool setDateTime(zr24_transport::ITransport& transport, const Zr24Date& date,
                   const Zr24Time& time, std::string* error, int attempts) const;
  // 0x10: the start-of-work command.
  bool commandStart(zr24_transport::ITransport& transport, const Zr24Date& date,
                    const Zr24Time& time, std::string* error, int attempts) const;
  // Link probe; with fullTest also the factory number and firmware version (0x02, 1 and 70).
  // A null resultText answers true after the probe and sends nothing.
  bool runEquipmentTest(zr24_transport::ITransport& transport, bool fullTest,
                        std::string* resultText, std::string* error, int attempts) const;
  // 0x32: drops the open document unregistered.
  bool cancelDocument(zr24_transport::ITransport& transport, std::string* error,
                      int attempts) const;
  // "Status", or "0xNN" with optional ":" / "|" and fields separated by "|": the raw reply
  // data of that command, one attempt. "Unsupported GetDataKkt key" otherwise.
  bool getDataKkt(zr24_transport::ITransport& transport, std::string_view key,
                  std::string* data, std::string* error) const;

  // Shifts, reports, copies and cash. Texts are UTF-8 and go out in CP866.
  bool openShift(zr24_transport::ITransport& transport, std::string_view operatorText,
                 std::string_view saleAddress, std::string_view saleLocation, std::string* error,
                 int attempts) const;
  bool closeShift(zr24_transport::ITransport& transport, std::string_view operatorText,
                  std::string_view saleAddress, std::string_view saleLocation,
                  std::string* error, int attempts) const;
  bool printXReport(zr24_transport::ITransport& transport, std::string_view operatorText,
                    std::string* error, int attempts) const;
  bool reportCurrentStatus(zr24_transport::ITransport& transport, std::string_view operatorText,
                           std::string_view saleAddress, std::string_view saleLocation,
                           std::string* error, int attempts) const;
  bool printFnReceiptCopy(zr24_transport::ITransport& transport, int fiscalDocumentNumber,
                          std::string* error, int attempts) const;
  // A whole cash-in (cashIn) or cash-out document: open, amount, close, each sent once. When
  // a command after the open fails, the document is cancelled (0x32, once) and the first
  // failure is returned, so no cash operation the caller saw fail stays open.
  bool cashInOutcome(zr24_transport::ITransport& transport, double amount, bool cashIn,
                     std::string_view operatorText, bool electronic,
                     std::string_view customerContact, std::string* error) const;

  // Document forming. The options go to the engine unchanged (packet mode is the caller's).
  bool openDocument(zr24_transport::ITransport& transport, int documentType,
                    std::string_view operatorText, OpenDocumentOptions options,
                    std::string* error, Zr24ExecOptions execOptions) const;
  bool openDocumentEx(zr24_transport::ITransport& transport,
                      const OpenDocumentExRequest& request, std::string* error,
                      Zr24ExecOptions execOptions) const;
  bool closeDocument(zr24_transport::ITransport& transport, std::string* error,
                     Zr24ExecOptions execOptions) const;
  // True whenever the register accepted the close; the reply fills *response (may be null)
  // as far as it goes, without clearing it first.
  bool closeDocumentEx(zr24_transport::ITransport& transport,
                       const CloseDocumentExRequest& request,
                       CloseDocumentExResponse* response, std::string* error,
                       Zr24ExecOptions execOptions) const;
  bool printTextLine(zr24_transport::ITransport& transport, std::string_view line, int number,
                     std::string* error, Zr24ExecOptions execOptions) const;
  // The type code and data go out byte for byte, without code-page conversion.
  bool printBarcode(zr24_transport::ITransport& transport, std::string_view typeCode,
                    std::string_view data, std::string* error,
                    Zr24ExecOptions execOptions) const;
  bool printRequisite(zr24_transport::ITransport& transport,
                      const PrintRequisiteRequest& request, std::string* error,
                      Zr24ExecOptions execOptions) const;
  bool printOfdRequisite(zr24_transport::ITransport& transport,
                         const OfdRequisiteRequest& request, std::string* error,
                         Zr24ExecOptions execOptions) const;

  // Positions and payments (silent commands in packet mode).
  bool setPositionExtras(zr24_transport::ITransport& transport,
                         const PositionExtrasRequest& request, std::string* error,
                         Zr24ExecOptions execOptions) const;
  bool addFiscalPosition(zr24_transport::ITransport& transport,
                         const FiscalPositionRequest& request, std::string* error,
                         Zr24ExecOptions execOptions) const;
  bool registerPayment(zr24_transport::ITransport& transport,
                       const PaymentRequest& request, std::string* error,
                       Zr24ExecOptions execOptions) const;

  // Correction checks (0x58). An unreadable correction date goes out as an empty field.
  bool openCorrectionCheckEx(zr24_transport::ITransport& transport,
                             const OpenCorrectionCheckExRequest& request,
                             std::string* error, Zr24ExecOptions execOptions) const;
  bool openCorrectionCheck(zr24_transport::ITransport& transport,
                           const OpenCorrectionCheckRequest& request, std::string* error,
                           Zr24ExecOptions execOptions) const;

  // Fiscal storage. The reply fills *response (may be null) when it carries four values
  // after its first field; the result does not depend on it.
  bool registerOrReregisterFn(zr24_transport::ITransport& transport,
                              const FnRegistrationWireParams& params,
                              FnRegistrationResponse* response, std::string* error,
                              int attempts) const;
  // The address and the location are sent only when not empty.
  bool closeFn(zr24_transport::ITransport& transport, std::string_view operatorText,
               std::string_view saleAddress, std::string_view saleLocation,
               FnRegistrationResponse* response, std::string* error, int attempts) const;

  // Marking codes (0x79 and its sub-commands); the options go to the engine unchanged.
  // The check fills values 1-5, the status values 6-7, each only when its reply carries it.
  bool markCodeCheck(zr24_transport::ITransport& transport,
                     const MarkCodeCheckRequest& request,
                     MarkCodeCheckResponse* response, std::string* error,
                     Zr24ExecOptions execOptions) const;
  bool markCodeGetStatus(zr24_transport::ITransport& transport,
                         MarkCodeCheckResponse* response, std::string* error,
                         Zr24ExecOptions execOptions) const;
  bool markCodeConfirm(zr24_transport::ITransport& transport, int value, std::string* error,
                       Zr24ExecOptions execOptions) const;
  bool markCodeCloseSession(zr24_transport::ITransport& transport, std::string* error,
                            Zr24ExecOptions execOptions) const;
  bool markCodeAttach(zr24_transport::ITransport& transport,
                      const MarkCodeAttachRequest& request, std::string* error,
                      Zr24ExecOptions execOptions) const;
  // ---- End of command methods ----
};

// Puts this link's packet-id counter back to 0x20 and forgets its pending silent replies.
// Called when a register is connected on the link, before its first command; other links
// keep theirs.
void resetPacketIdSequence(zr24_transport::ITransport& transport);

// How many silent commands sent over this link still wait for their reply. A packet-mode
// document is closed only when none does: a reply that never came may hide a refusal, or a
// command that never arrived.
std::size_t pendingSilentResponseCount(zr24_transport::ITransport& transport);
// Forgets the silent commands of this link that still wait for their reply (their late
// replies then count as foreign frames). Called on every way out of a packet-mode document
// that was not closed.
void dropPendingSilentResponses(zr24_transport::ITransport& transport);

// Helpers shared by the command methods to take reply data apart.

// Splits at every 0x1C, keeping empty fields; always at least one field.
std::vector<std::string> splitZr24Fields(const std::string& data);
// The bytes before the first 0x1C, or the whole data.
std::string zr24FirstField(std::string_view data);
// The bytes after the first 0x1C (some replies repeat the request's first field), or the
// whole data.
std::string zr24DataAfterRequestEcho(std::string_view data);

// The two integer readers of reply fields. Which one a field gets is part of what the
// register's reply means, so each has its own name.
// Strict: the whole text is an optional "-" and decimal digits within int range; only then
// is *value written.
bool parseIntFieldStrict(std::string_view text, int* value);
// Lenient, like the standard string-to-int conversion: leading white space, sign, digits,
// the rest ignored; *value unchanged when nothing readable is there. Never throws.
bool parseIntFieldLenient(std::string_view text, int* value);
// Reads ddmmyy from the first 6 characters into day, month and year of *value (years from
// 2000); false and *value untouched when a pair is not a strict number.
bool parseZr24DateDdmmyy(std::string_view text, std::tm* value);

// The field text of one typed value (true for every alternative).
bool toStringParam(const TypedParam& param, std::string* out);

// Words transport and matching failures for the user; other texts come back unchanged.
std::string normalizeProtocolErrorForUser(const std::string& text);

// "0x" and the command code as two upper-case hexadecimal characters, for log lines.
std::string commandCodeToHexString(std::uint8_t command);

}  // namespace zr24_protocol
