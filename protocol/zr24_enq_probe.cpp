// The link probe: ENQ, answered by ACK. Some registers echo the ENQ before the ACK.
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
  if (attempt >= kEnqTries) return ProbeStep::kGiveUp;
  if (!zr24_transport::shouldRetryTransportOperation(text)) return ProbeStep::kGiveUp;
  if (zr24_transport::isTransportRetryCommandError(text)) {
    // After a receive the transport has reconnected already.
    return receiving ? ProbeStep::kTryAgain : ProbeStep::kGiveUp;
  }
  std::string reconnectError;
  if (!transport.reconnect(&reconnectError)) {
    setError(error, reconnectError);
    return ProbeStep::kGiveUp;
  }
  return ProbeStep::kTryAgain;
}

ProbeStep probeOnce(zr24_transport::ITransport& transport, int attempt, std::string* error) {
  if (transport.availableReceiveBytes() > 0) transport.drainReceiveBuffer(0, nullptr);
  const char enq = static_cast<char>(kEnq);
  logByte(transport, "--->", kEnq);
  std::string text;
  if (!transport.sendBytes(std::string_view(&enq, 1), &text)) {
    if (text.empty()) text = "ENQ send failed";
    return afterIoFailure(transport, text, false, attempt, error);
  }
  std::uint8_t answer = 0;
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
    setError(error, invalid);
    return ProbeStep::kGiveUp;
  }
  transport.drainReceiveBuffer(0, nullptr);
  return ProbeStep::kTryAgain;
}

}  // namespace

bool Zr24Protocol::sendEnqAndAwaitAck(zr24_transport::ITransport& transport,
                                      std::string* error) const {
  for (int attempt = 1; attempt <= kEnqTries; ++attempt) {
    switch (probeOnce(transport, attempt, error)) {
      case ProbeStep::kAcknowledged:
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
