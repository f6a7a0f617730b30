#include "driver/register_reads.h"

#include <vector>

#include "driver/reply_fields.h"
#include "protocol/zr24_command_codes.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdRegisterInfo;

constexpr int kFnDataLastDocument = 5;
constexpr int kFnDataShift = 6;

zr24_protocol::Zr24ExecOptions awaited(int attempts) {
  return zr24_protocol::Zr24ExecOptions{true, false, attempts};
}

std::optional<int> wholeNumber(const std::vector<std::string>& fields, std::size_t index) {
  int value = 0;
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
  std::string reply;
  std::string ignored;
  if (!protocol.executeCommandTyped(transport, kCmdFnData, {kFnDataLastDocument}, &reply,
                                    error != nullptr ? error : &ignored, awaited(attempts))) {
    return std::nullopt;
  }
  int number = 0;
  if (!reply::toInt(reply::firstReplyField(reply, std::to_string(kFnDataLastDocument)),
                    &number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<FsShiftInfo> readFsShiftInfo(const zr24_protocol::Zr24Protocol& protocol,
                                           zr24_transport::ITransport& transport, int attempts,
                                           std::string* error) {
  std::string reply;
  std::string ignored;
  if (!protocol.executeCommandTyped(transport, kCmdFnData, {kFnDataShift}, &reply,
                                    error != nullptr ? error : &ignored, awaited(attempts))) {
    return std::nullopt;
  }
  const std::vector<std::string> fields =
      reply::fieldsFromResponse(reply, std::to_string(kFnDataShift));
  FsShiftInfo info;
  info.number = wholeNumber(fields, 0);
  info.state = wholeNumber(fields, 1);
  info.checks = wholeNumber(fields, 2);
  return info;
}

std::optional<RegisterInfoItem> readRegisterInfo(const zr24_protocol::Zr24Protocol& protocol,
                                                 zr24_transport::ITransport& transport, int item,
                                                 int attempts, std::string* error) {
  std::string reply;
  std::string ignored;
  if (!protocol.executeCommandTyped(transport, kCmdRegisterInfo, {item}, &reply,
                                    error != nullptr ? error : &ignored, awaited(attempts))) {
    return std::nullopt;
  }
  return RegisterInfoItem{reply::fieldsFromResponse(reply, std::to_string(item))};
}

}  // namespace zr24_driver
