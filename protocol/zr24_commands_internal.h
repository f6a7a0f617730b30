// Small helpers shared by the command-method files of Zr24Protocol (zr24_commands_*.cpp):
// command codes, option shorthands, field builders and named reply readers. Internal to the
// protocol layer; stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_text.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol::commands {

constexpr std::uint8_t kCmdGetStatus = 0x00;
constexpr std::uint8_t kCmdRegisterInfo = 0x02;
constexpr std::uint8_t kCmdStart = 0x10;
constexpr std::uint8_t kCmdReadDateTime = 0x13;
constexpr std::uint8_t kCmdSetDateTime = 0x14;
constexpr std::uint8_t kCmdXReport = 0x20;
constexpr std::uint8_t kCmdCloseShift = 0x21;
constexpr std::uint8_t kCmdOpenShift = 0x23;
constexpr std::uint8_t kCmdPositionExtras = 0x24;
constexpr std::uint8_t kCmdOpenDocument = 0x30;
constexpr std::uint8_t kCmdCloseDocument = 0x31;
constexpr std::uint8_t kCmdCancelDocument = 0x32;
constexpr std::uint8_t kCmdPrintTextLine = 0x40;
constexpr std::uint8_t kCmdPrintBarcode = 0x41;
constexpr std::uint8_t kCmdFiscalPosition = 0x42;
constexpr std::uint8_t kCmdPayment = 0x47;
constexpr std::uint8_t kCmdCashAmount = 0x48;
constexpr std::uint8_t kCmdPrintRequisite = 0x49;
constexpr std::uint8_t kCmdOfdRequisite = 0x57;
constexpr std::uint8_t kCmdOpenCorrectionCheck = 0x58;
constexpr std::uint8_t kCmdSettlementsReport = 0x59;
constexpr std::uint8_t kCmdFnRegistration = 0x60;
constexpr std::uint8_t kCmdCloseFn = 0x71;
constexpr std::uint8_t kCmdMarkCode = 0x79;
constexpr std::uint8_t kCmdFnReceiptCopy = 0x99;
constexpr std::uint8_t kCmdConnect = 0xA7;

constexpr char kFieldSeparator = '\x1C';

using zr24_base::setError;

// The options of a method that takes an attempt count: wait for the reply, normal time-out.
inline Zr24ExecOptions awaitReply(int attempts) {
  Zr24ExecOptions options;
  options.awaitResponse = true;
  options.noIoTimeout = false;
  options.attempts = attempts;
  return options;
}

// A caller's UTF-8 text as a CP866 field.
inline TypedParam cp866Field(std::string_view utf8) { return TypedParam(utf8ToCp866(utf8)); }
// Bytes that go out exactly as given.
inline TypedParam rawField(std::string_view bytes) { return TypedParam(std::string(bytes)); }
// A field with no characters; it still holds its position.
inline TypedParam emptyField() { return TypedParam(std::string()); }

}  // namespace zr24_protocol::commands
