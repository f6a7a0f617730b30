/*
 * Reads single register records by sending one command with a retry count and turning its reply
 * into typed values. The fiscal-storage and register-information reads share readItem, which
 * strips an echoed item number from the reply; wholeNumber then picks integer fields by position.
 * Status words come from the protocol's getStatusFlags.
 */
#include "driver/register_reads.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/reply_fields.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdRegisterInfo;

constexpr int kFnDataLastDocument = 5;
constexpr int kFnDataShift = 6;

// One item of a read command, awaited: the fields of its reply without the echo of the
// item's number. None when the read fails, with the protocol's text in *error (may be null).
std::optional<std::vector<std::string>> readItem(const zr24_protocol::Zr24Protocol& protocol,
                                                 zr24_transport::ITransport& transport,
                                                 std::uint8_t command, int item, int attempts,
                                                 std::string* error) {
  // ignored gives the protocol somewhere to write its failure text when the caller passed a null
  // error pointer.
  std::string reply;
  std::string ignored;
  if (!protocol.executeCommandTyped(transport, command, {item}, &reply,
                                    error != nullptr ? error : &ignored,
                                    zr24_protocol::Zr24ExecOptions{true, false, attempts})) {
    return std::nullopt;
  }
  // The echo is dropped only when the first field equals the item in decimal: for item 6, fields
  // 6, 12, 1, 5 give 12, 1, 5, and a reply of 12, 1, 5 gives the same.
  return reply::fieldsFromResponse(reply, std::to_string(item));
}

std::optional<int> wholeNumber(const std::vector<std::string>& fields, std::size_t index) {
  int value = 0;
  // An index past the end or a field toInt rejects, such as the lone empty field of an empty
  // reply, gives none rather than zero.
  if (index < fields.size() && reply::toInt(fields[index], &value)) return value;
  return std::nullopt;
}

}  // namespace

std::optional<StatusFlags> readStatusFlags(const zr24_protocol::Zr24Protocol& protocol,
                                           zr24_transport::ITransport& transport, int attempts,
                                           std::string* error) {
  StatusFlags flags;
  std::string ignored;
  if (!protocol.getStatusFlags(transport, &flags.fatal, &flags.current, &flags.document,
                               error != nullptr ? error : &ignored, attempts)) {
    return std::nullopt;
  }
  return flags;
}

std::optional<int> readFsLastDocument(const zr24_protocol::Zr24Protocol& protocol,
                                      zr24_transport::ITransport& transport, int attempts,
                                      std::string* error) {
  const std::optional<std::vector<std::string>> fields =
      readItem(protocol, transport, kCmdFnData, kFnDataLastDocument, attempts, error);
  if (!fields) return std::nullopt;
  // A reply read correctly but without a whole number in field 0 still gives none, with *error
  // left as it was.
  return wholeNumber(*fields, 0);
}

std::optional<FsShiftInfo> readFsShiftInfo(const zr24_protocol::Zr24Protocol& protocol,
                                           zr24_transport::ITransport& transport, int attempts,
                                           std::string* error) {
  const std::optional<std::vector<std::string>> fields =
      readItem(protocol, transport, kCmdFnData, kFnDataShift, attempts, error);
  if (!fields) return std::nullopt;
  FsShiftInfo info;
  // Each field is optional on its own: a reply of 12 and 1 gives number 12, state 1 and no checks.
  info.number = wholeNumber(*fields, 0);
  info.state = wholeNumber(*fields, 1);
  info.checks = wholeNumber(*fields, 2);
  return info;
}

std::optional<RegisterInfoItem> readRegisterInfo(const zr24_protocol::Zr24Protocol& protocol,
                                                 zr24_transport::ITransport& transport, int item,
                                                 int attempts, std::string* error) {
  std::optional<std::vector<std::string>> fields =
      readItem(protocol, transport, kCmdRegisterInfo, item, attempts, error);
  if (!fields) return std::nullopt;
  // A reply holding only the echo leaves no fields, which first() reads as empty text.
  return RegisterInfoItem{std::move(*fields)};
}

}  // namespace zr24_driver
