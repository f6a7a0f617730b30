// Reply frames as a transport delivers them, read by the command engine: bytes already
// waiting before the request (late packet-mode replies), then the register's answer, with
// retries, the additional-information request, pending silent commands and the ENQ probe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_link.h"
#include "fuzz/fuzz_support.h"
#include "logging/logger.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr24_fuzz::useScratchLogDirectory();
  return 0;
}

// Input: an options byte, a command byte, the count of bytes already waiting, then the
// register's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zr24_fuzz::InputReader in(data, size);
  const std::uint8_t options = in.byte();
  const std::uint8_t command = in.byte();
  const std::size_t waitingCount = in.byte();
  const std::string_view bytes = in.rest();
  const std::string_view waiting = bytes.substr(0, waitingCount);
  const std::string_view later = bytes.substr(waiting.size());

  // Trace level renders every frame for the log (hex dump, CP866 text) as well; it is
  // slow (a file write per line), so only a quarter of the inputs log.
  const bool trace = (options & 0x88) == 0x88;
  zr24_logging::Logger::instance().setDriverLogLevel(trace ? 6 : 0);
  zr24_protocol::Zr24Protocol engine;
  zr24_fuzz::FuzzLink link(waiting, later);
  if ((options & 0x0C) == 0x0C) {
    link.receiveFailureText = "TCP connection recovered; retry command";
  }

  if ((options & 0x40) != 0) {
    std::string error;
    const bool acknowledged = engine.sendEnqAndAwaitAck(link, &error);
    ZR24_FUZZ_CHECK(acknowledged || !error.empty());
    return 0;
  }

  // Packet mode: silent commands whose replies the awaited command collects.
  const int silent = (options >> 4) & 0x03;
  for (int i = 0; i < silent; ++i) {
    std::string response = "kept";
    std::string error;
    zr24_protocol::Zr24ExecOptions send;
    send.awaitResponse = false;
    const bool sent = engine.executeCommand(link, static_cast<std::uint8_t>(0x42 + 5 * i),
                                            {"1", ""}, &response, &error, send);
    ZR24_FUZZ_CHECK(sent && response.empty());
  }

  zr24_protocol::Zr24ExecOptions exec;
  exec.attempts = static_cast<std::int32_t>(options & 0x03) - 1;  // -1 to 2: below 1 is one
  exec.noIoTimeout = (options & 0x04) != 0;
  std::string response = "before";
  std::string error;
  const bool ok = engine.executeCommand(link, command, {"a", "", "b"}, &response, &error, exec);
  if (ok) {
    ZR24_FUZZ_CHECK(error.empty());
  } else {
    ZR24_FUZZ_CHECK(!error.empty());
    ZR24_FUZZ_CHECK(response == "before");
  }
  const int attempts = exec.attempts < 1 ? 1 : exec.attempts;
  // Each attempt sends the command at most once, plus one additional-information request.
  ZR24_FUZZ_CHECK(link.sends() <= silent + 2 * attempts);

  // The same bytes straight into the frame reader.
  zr24_protocol::Zr24ReplyFrame frame;
  std::string frameError;
  if (zr24_protocol::parseFrame(bytes, &frame, &frameError)) {
    ZR24_FUZZ_CHECK(frame.commandEcho.size() == 2 && frame.errorCode.size() == 2);
    ZR24_FUZZ_CHECK(frame.data.size() + 9 <= bytes.size());
  } else {
    ZR24_FUZZ_CHECK(!frameError.empty());
  }
  return 0;
}
