// The link probe: ENQ, answered by ACK. Some registers echo the ENQ before the ACK.
#include <string>
#include <utility>

#include "base/error_text.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_link_state.h"
#include "protocol/zr24_protocol.h"
#include "protocol/zr24_wire_log.h"
#include "transport/tcp_socket_io.h"

namespace zr24_protocol {
namespace {

constexpr int kEnqTries = 3;

using zr24_base::setError;
using zr24_transport::Failure;
using zr24_transport::FailureKind;

// Ends the probe with the record of its failure beside the text: the one the transport kept
// for the failed call, or `fallback` when it kept none.
void recordProbeFailure(zr24_transport::ITransport& transport, FailureKind fallback,
                        const std::string* error) {
  Failure failure = transport.lastFailure();
  if (failure.kind == FailureKind::kNone) {
    failure = Failure{};
    failure.kind = fallback;
  }
  failure.detail = error != nullptr ? *error : std::string();
  transport.recordFailure(std::move(failure));
}

void logByte(zr24_transport::ITransport& transport, std::string_view direction,
             std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  logWireFrame(linkStateOf(transport), direction, std::string_view(&c, 1));
}

enum class ProbeStep { kAcknowledged, kTryAgain, kGiveUp };

// A failed send or receive: whether another try is worth making, reconnecting first when
// the transport has not done so itself.
ProbeStep afterIoFailure(zr24_transport::ITransport& transport, const std::string& text,
                         bool receiving, int attempt, std::string* error) {
  setError(error, text);
  // A receive that the transport ended with its retry signal lost the link under it.
  const FailureKind fallback = !receiving || zr24_transport::isTransportRetryCommandError(text)
                                   ? FailureKind::kLinkLost
                                   : FailureKind::kNoReply;
  const auto giveUp = [&] {
    recordProbeFailure(transport, fallback, &text);
    return ProbeStep::kGiveUp;
  };
  if (attempt >= kEnqTries) return giveUp();
  if (!zr24_transport::shouldRetryTransportOperation(text)) return giveUp();
  if (zr24_transport::isTransportRetryCommandError(text)) {
    // After a receive the transport has reconnected already.
    return receiving ? ProbeStep::kTryAgain : giveUp();
  }
  std::string reconnectError;
  transport.clearFailure();
  if (!transport.reconnect(&reconnectError)) {
    setError(error, reconnectError);
    recordProbeFailure(transport, FailureKind::kLinkLost, &reconnectError);
    return ProbeStep::kGiveUp;
  }
  return ProbeStep::kTryAgain;
}

ProbeStep probeOnce(zr24_transport::ITransport& transport, int attempt, std::string* error) {
  if (transport.availableReceiveBytes() > 0) transport.drainReceiveBuffer(0, nullptr);
  const char enq = static_cast<char>(kEnq);
  logByte(transport, "--->", kEnq);
  std::string text;
  transport.clearFailure();
  if (!transport.sendBytes(std::string_view(&enq, 1), &text)) {
    if (text.empty()) text = "ENQ send failed";
    return afterIoFailure(transport, text, false, attempt, error);
  }
  std::uint8_t answer = 0;
  transport.clearFailure();
  if (!transport.receiveByte(&answer, &text)) {
    if (text.empty()) text = "ENQ receive failed";
    return afterIoFailure(transport, text, true, attempt, error);
  }
  logByte(transport, "<---", answer);
  if (answer == kAck) return ProbeStep::kAcknowledged;
  std::string_view invalid = "Invalid ENQ response: expected ACK";
  if (answer == kEnq) {
    std::uint8_t second = 0;
    std::string secondError;
    if (transport.receiveByte(&second, &secondError)) {
      logByte(transport, "<---", second);
      if (second == kAck) return ProbeStep::kAcknowledged;
    }
    invalid = "Invalid ENQ response: expected ACK after ENQ";
  }
  if (attempt >= kEnqTries) {
    // The register answered, but not with an acknowledgement.
    Failure failure;
    failure.kind = FailureKind::kNoReply;
    failure.detail.assign(invalid.data(), invalid.size());
    transport.recordFailure(std::move(failure));
    setError(error, invalid);
    return ProbeStep::kGiveUp;
  }
  transport.drainReceiveBuffer(0, nullptr);
  return ProbeStep::kTryAgain;
}

}  // namespace

bool Zr24Protocol::sendEnqAndAwaitAck(zr24_transport::ITransport& transport,
                                      std::string* error) const {
  transport.clearFailure();
  for (int attempt = 1; attempt <= kEnqTries; ++attempt) {
    switch (probeOnce(transport, attempt, error)) {
      case ProbeStep::kAcknowledged:
        transport.clearFailure();
        return true;
      case ProbeStep::kGiveUp:
        return false;
      case ProbeStep::kTryAgain:
        break;
    }
  }
  return false;
}

}  // namespace zr24_protocol
