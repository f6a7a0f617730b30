// The register link of the command-method tests: the shared in-memory link (its codec is the
// emulator's, independent of the engine's) with replies chosen per request. ENQ is answered
// with ACK. Single-threaded, like the engine's use of a transport.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/memory_link/memory_register_link.h"
#include "protocol/zr24_protocol.h"

namespace zr24_commands_test {

constexpr char kFs = '\x1C';

// A command sent once, waiting for its reply.
inline zr24_protocol::Zr24ExecOptions waitOnce() { return zr24_protocol::Zr24ExecOptions{true, false, 1}; }

// A request as it reached the wire: command, id and fields split at every FS (empty pieces
// kept; no data = no field).
using WireRequest = zr24_test::LinkRequest;

// What the register answers; noReply leaves the engine waiting until the link runs dry.
struct WireReply {
  std::string code = "00";
  std::string data;
  bool noReply = false;

  static WireReply ok(std::string data = {}) { return {"00", std::move(data), false}; }
  static WireReply error(std::string code, std::string data = {}) {
    return {std::move(code), std::move(data), false};
  }
};

// The shared in-memory link with a register that answers request by request: ENQ with ACK,
// a request frame with the reply its command's fixed answer or the responder chooses, and
// anything else (a broken frame) by failing the send.
class ScriptedRegisterLink final : public zr24_test::MemoryRegisterLink {
 public:
  using Responder = std::function<WireReply(const WireRequest&)>;

  ScriptedRegisterLink() : responder_([](const WireRequest&) { return WireReply::ok(); }) {
    receiveFailureText = "test link: no reply";
    refuseMalformedFrames = true;
    MemoryRegisterLink::setResponder([this](const zr24_test::LinkRequest& request) {
      if (!request.isFrame) return enqAnswer_;  // ENQ, the only other send let through
      const auto it = fixed_.find(request.command);
      const WireReply reply = it != fixed_.end() ? it->second : responder_(request);
      if (reply.noReply) return std::string();
      return MemoryRegisterLink::answer(request, reply.code, reply.data);
    });
  }

  void setResponder(Responder responder) { responder_ = std::move(responder); }
  // What the register answers every ENQ with (ACK unless set).
  void setEnqAnswer(std::string answer) { enqAnswer_ = std::move(answer); }
  // Answers the given command with a fixed reply; other commands keep the default (ok).
  void answer(int command, WireReply reply) { fixed_[command] = std::move(reply); }

  int drainCount() const { return drains; }
  void clear() { clearRequests(); }
  void setConnected(bool value) { connected = value; }

 private:
  Responder responder_;
  std::map<int, WireReply> fixed_;
  std::string enqAnswer_ = std::string(1, '\x06');
};

}  // namespace zr24_commands_test
