// Helpers of the protocol layer's own tests: the shared in-memory register link (its codec
// is the emulator's, not the engine's under test), hex helpers, and a reader of the log
// lines written since a mark. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fixtures/memory_link/memory_register_link.h"

namespace zr24_protocol_test {

// Hex text "02 4D 55" to bytes.
std::string bytesFromHex(std::string_view hex);
// Bytes to hex text "02 4D 55" (for failure messages).
std::string hexFromBytes(std::string_view bytes);

// A reply frame: STX, id, echo, code, data, ETX, XOR checksum as upper-case hex.
inline std::string replyFrame(std::uint8_t packetId, std::string_view commandEcho,
                              std::string_view errorCode, std::string_view data) {
  return zr24_test::MemoryRegisterLink::replyFrame(packetId, commandEcho, errorCode, data);
}

// The in-memory register link of the shared fixtures, under the names these tests use.
using SentRequest = zr24_test::LinkRequest;
using ScriptedTransport = zr24_test::MemoryRegisterLink;

// The part of the driver's log written after construction.
class LogTail {
 public:
  LogTail();
  std::string text() const;
  int count(std::string_view needle) const;

 private:
  std::string path_;
  std::uintmax_t offset_ = 0;
};

}  // namespace zr24_protocol_test
