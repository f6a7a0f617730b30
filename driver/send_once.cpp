/*
 * Each pass sends once; an unanswered send is judged by the transport's last failure, where a
 * register refusal ends the loop and any other loss leaves the verdict to the read-back.
 */
#include "driver/send_once.h"

namespace zr24_driver {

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
    // Only a not-done read-back allows another send; done or unknown returns at once.
    result.outcome = readBack();
    if (result.outcome != CommandOutcome::kNotDone) return result;
  }
  return result;
}

}  // namespace zr24_driver
