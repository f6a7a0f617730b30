#include "driver/send_once.h"

#include "protocol/zr24_command_codes.h"

namespace zr24_driver {

bool mayBeSentAgain(std::uint8_t command) {
  switch (command) {
    case zr24_protocol::kCmdGetStatus:
    case zr24_protocol::kCmdRegisterInfo:
    case zr24_protocol::kCmdReadSettingsCell:
    case zr24_protocol::kCmdWriteSettingsCell:
    case zr24_protocol::kCmdReadDateTime:
    case zr24_protocol::kCmdFnData:
    case zr24_protocol::kCmdCancelDocument:
      return true;
    default:
      return false;
  }
}

SettledCommand sendOnceThenSettle(zr24_transport::ITransport& transport, const SendCommand& send,
                                  const ReadBack& readBack, int sends) {
  SettledCommand result;
  for (int left = sends < 1 ? 1 : sends; left > 0; --left) {
    result.error.clear();
    if (send(&result.error)) {
      result.answered = true;
      result.failure = zr24_transport::Failure{};
      result.outcome = CommandOutcome::kDone;
      return result;
    }
    result.failure = transport.lastFailure();
    if (result.failure.refusedByRegister()) {
      result.outcome = CommandOutcome::kNotDone;
      return result;
    }
    result.outcome = readBack();
    if (result.outcome != CommandOutcome::kNotDone) return result;
  }
  return result;
}

}  // namespace zr24_driver
