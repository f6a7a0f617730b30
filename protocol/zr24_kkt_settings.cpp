/*
 * Reads and writes the register's settings-table cells by sending commands through
 * Zr24Protocol::executeCommandTyped, and builds integer and single-bit access on top of that. The
 * integer read goes through the raw read, so the table-1 unwrapping applies to it too. The bit
 * setter is a read-modify-write of index 0 that sends the write only when the bit changes. Cells
 * of the password table are read and written under wire-log redaction.
 */
#include "protocol/zr24_kkt_settings.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error_text.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_wire_log.h"

namespace zr24_protocol {
namespace {

constexpr int kPuParametersTable = 1;
constexpr int kPuParametersIndex = 0;
constexpr char kFs = 0x1C;
constexpr std::string_view kNoValueText = "Значение настройки ККТ не передано";
constexpr std::string_view kUnreadableValueText =
    "Не удалось разобрать значение настройки ККТ (0x11)";

// Unlike the reply splitters of the engine: empty data has no field and a trailing FS adds
// none.
std::vector<std::string_view> splitCellReply(std::string_view data) {
  // "" gives no field, "5" FS gives {"5"}, FS "5" gives {"", "5"}, and "a" FS FS "b" gives {"a",
  // "", "b"}.
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  while (begin < data.size()) {
    const std::size_t separator = data.find(kFs, begin);
    if (separator == std::string_view::npos) {
      fields.push_back(data.substr(begin));
      break;
    }
    fields.push_back(data.substr(begin, separator - begin));
    begin = separator + 1;
  }
  return fields;
}

}  // namespace

bool writeSettingsTableInt(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                           int table, int index, int value, std::string* error,
                           Zr24ExecOptions options) {
  // The named local lasts until return, so the redaction covers both the request and the reply of
  // a password-table write.
  const ScopedWireLogRedaction redaction(table == kKktPasswordTable);
  // The reply of a write is discarded, and success is just the command's result.
  std::string reply;
  return protocol.executeCommandTyped(transport, kCmdWriteSettingsCell, {table, index, value},
                                      &reply, error, options);
}

bool readSettingsTableRaw(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int table, int index, std::string* value, std::string* error,
                          Zr24ExecOptions options) {
  // A null destination is refused before any byte goes out.
  if (value == nullptr) {
    return commands::refuseBeforeSending(transport, error, kNoValueText, kCmdReadSettingsCell);
  }
  const ScopedWireLogRedaction redaction(table == kKktPasswordTable);
  std::string reply;
  if (!protocol.executeCommandTyped(transport, kCmdReadSettingsCell, {table, index}, &reply,
                                    error, options)) {
    return false;
  }
  // Table 1 answers "1" FS value.
  const std::vector<std::string_view> fields = splitCellReply(reply);
  // For table 1, reply "1" FS "128" gives "128". A single field "128", or any other table, takes
  // the first field, and an empty reply clears value.
  if (table == kPuParametersTable && fields.size() >= 2 && fields[0] == "1") {
    value->assign(fields[1]);
  } else if (!fields.empty()) {
    value->assign(fields[0]);
  } else {
    value->clear();
  }
  return true;
}

bool readSettingsTableInt(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int table, int index, int* value, std::string* error,
                          Zr24ExecOptions options) {
  if (value == nullptr) {
    return commands::refuseBeforeSending(transport, error, kNoValueText, kCmdReadSettingsCell);
  }
  std::string text;
  if (!readSettingsTableRaw(protocol, transport, table, index, &text, error, options)) {
    return false;
  }
  // The text here has already passed the table-1 unwrapping of the raw read.
  if (!parseIntFieldStrict(text, value)) {
    return commands::unreadableReply(transport, error, kUnreadableValueText, kCmdReadSettingsCell);
  }
  return true;
}

bool readPuParametersMask(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int* mask, std::string* error, Zr24ExecOptions options) {
  return readSettingsTableInt(protocol, transport, kPuParametersTable, kPuParametersIndex, mask,
                              error, options);
}

bool writePuParametersMask(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                           int mask, std::string* error, Zr24ExecOptions options) {
  return writeSettingsTableInt(protocol, transport, kPuParametersTable, kPuParametersIndex, mask,
                               error, options);
}

bool setSettingsTableBit(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                         int table, int bit, bool value, std::string* error,
                         Zr24ExecOptions options) {
  // Checked before any I/O, and it also keeps the shift below in range. The refusal names the read
  // command, the first one that would have been sent.
  if (bit < 0 || bit > 31) {
    return commands::refuseBeforeSending(transport, error,
                                         "Номер бита настройки ККТ вне диапазона 0..31",
                                         kCmdReadSettingsCell);
  }
  int current = 0;
  // Always cell index 0 of the table. A failed read returns with nothing written.
  if (!readSettingsTableInt(protocol, transport, table, 0, &current, error, options)) {
    return false;
  }
  // Unsigned arithmetic: bit 31 must not overflow a signed shift.
  const std::uint32_t mask = std::uint32_t{1} << bit;
  const std::uint32_t before = static_cast<std::uint32_t>(current);
  const std::uint32_t after = value ? (before | mask) : (before & ~mask);
  // With current 5 and bit 0 to be set, after equals before, so true returns without a write. With
  // current 0x80 and bit 7 cleared, 0 is written.
  if (after == before) return true;
  return writeSettingsTableInt(protocol, transport, table, 0, static_cast<int>(after), error,
                               options);
}

bool setPuParameterBit(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                       int bit, bool value, std::string* error, Zr24ExecOptions options) {
  return setSettingsTableBit(protocol, transport, kPuParametersTable, bit, value, error, options);
}

}  // namespace zr24_protocol
