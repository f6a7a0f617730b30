// The ZR24 protocol engine: frames a command, sends it over an ITransport, matches the reply
// (also late replies of silent packet-mode commands), words device errors and retries. The
// driver core owns one Zr24Protocol and lends it out; the object has no state, while the
// packet-id sequence and the queue of pending silent replies are process-wide and guarded by
// one mutex, so commands to different registers may run on different threads. Callers must
// not run two commands over one transport at the same time.
#pragma once

#include <chrono>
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

class Zr24Protocol {
 public:
  // Sends one command and, unless it is a silent packet-mode send, waits for its reply.
  // True when the register answered "00" (the reply data replaces *responseData) or when a
  // silent frame went out (*responseData emptied). False with *error in user wording; a field
  // holding 0x02, 0x03 or 0x1C is refused before anything is sent. Either pointer may be null.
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
  // ---- End of command methods ----
};

// Puts the process-wide packet-id counter back to 0x20 and forgets every pending silent
// reply. Called when any register is connected, before its first command.
void resetPacketIdSequence();

// Helpers shared by the command methods to take reply data apart.

// Splits at every 0x1C, keeping empty fields; always at least one field.
std::vector<std::string> splitZr24Fields(const std::string& data);
// The bytes before the first 0x1C, or the whole data.
std::string zr24FirstField(std::string_view data);
// The bytes after the first 0x1C (some replies repeat the request's first field), or the
// whole data.
std::string zr24DataAfterRequestEcho(std::string_view data);

// Strict: the whole text is an optional "-" and decimal digits within int range; only then
// is *value written.
// @warning A std::string argument picks the lenient overload below; pass a std::string_view
// for the strict reading.
bool parseIntField(std::string_view text, int* value);
// Lenient, like the standard string-to-int conversion: leading white space, sign, digits,
// the rest ignored; *value unchanged when nothing readable is there. Never throws.
bool parseIntField(const std::string& text, int* value);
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
