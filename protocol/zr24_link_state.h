// What the ZR24 engine keeps for one link between commands: the packet-id counter, the
// silent commands whose replies are still owed, and the exchanges whose late replies the wire
// log must hide. Each transport holds its own (ITransport::linkState), so registers on
// different links, driven from different threads, never see each other's ids or replies.
// Internal to protocol/. Thread-safe: every member is guarded by the record's own mutex,
// which is never held during I/O or logging.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "transport/transport.h"

namespace zr24_protocol {

constexpr std::uint8_t kFirstPacketId = 0x20;
constexpr std::uint8_t kLastPacketId = 0xF0;

struct PendingSilentResponse {
  std::uint8_t packetId = 0;
  std::string commandHex;
};

// A request sent while the wire log was hiding values: its reply stays hidden also when it
// comes late, after the hiding ended.
struct SecretExchange {
  std::uint8_t packetId = 0;
  std::string commandHex;
};

class Zr24LinkState final : public zr24_transport::LinkState {
 public:
  std::mutex mutex;
  std::uint8_t packetIdCounter = kFirstPacketId;          // guarded by mutex
  std::deque<PendingSilentResponse> pendingSilentResponses;  // guarded by mutex, send order
  std::vector<SecretExchange> secretExchanges;            // guarded by mutex
};

// The engine's state of this transport's link, made on first use.
Zr24LinkState& linkStateOf(zr24_transport::ITransport& transport);

}  // namespace zr24_protocol
