// An in-memory register link for the command-method tests: it takes apart every request
// frame the engine sends (with a codec of its own, independent of the engine's), records its
// command and fields, and queues the reply that the test's responder chooses. ENQ is answered
// with ACK. Single-threaded, like the engine's use of a transport.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"

namespace zr24_commands_test {

constexpr char kFs = '\x1C';

// A request as it reached the wire.
struct WireRequest {
  std::uint8_t packetId = 0;
  int command = -1;
  std::vector<std::string> fields;  // split at every FS, empty pieces kept; no data = none
};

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

inline std::string hex2(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0x0F], kDigits[value & 0x0F]};
}

inline std::string joinWithFs(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kFs;
    out += fields[i];
  }
  return out;
}

class ScriptedRegisterLink final : public zr24_transport::ITransport {
 public:
  using Responder = std::function<WireReply(const WireRequest&)>;

  ScriptedRegisterLink() : responder_([](const WireRequest&) { return WireReply::ok(); }) {}

  void setResponder(Responder responder) { responder_ = std::move(responder); }
  // Answers the given command with a fixed reply; other commands keep the default (ok).
  void answer(int command, WireReply reply) { fixed_[command] = std::move(reply); }

  const std::vector<WireRequest>& requests() const { return requests_; }
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const WireRequest& r : requests_) out.push_back(r.command);
    return out;
  }
  int enqCount() const { return enqCount_; }
  int drainCount() const { return drainCount_; }
  void clear() { requests_.clear(); }

  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (bytes.size() == 1 && bytes[0] == '\x05') {
      ++enqCount_;
      inbound_.push_back('\x06');
      return true;
    }
    WireRequest request;
    if (!decodeRequest(bytes, &request)) {
      if (error != nullptr) *error = "test link: not a request frame";
      return false;
    }
    requests_.push_back(request);
    auto it = fixed_.find(request.command);
    const WireReply reply = it != fixed_.end() ? it->second : responder_(request);
    if (!reply.noReply) queueReply(request, reply);
    return true;
  }
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    if (inbound_.empty()) {
      if (error != nullptr) *error = "test link: no reply";
      return false;
    }
    *byte = static_cast<std::uint8_t>(inbound_.front());
    inbound_.pop_front();
    return true;
  }
  bool drainReceiveBuffer(int, std::string*) override {
    ++drainCount_;
    inbound_.clear();
    return true;
  }
  int availableReceiveBytes() const override { return static_cast<int>(inbound_.size()); }
  bool isConnected() const override { return connected_; }
  void setConnected(bool connected) { connected_ = connected; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}
  void setIoTimeoutOverrideMs(int) override {}
  void clearIoTimeoutOverride() override {}

 private:
  // STX, "MUXE", id, two command characters, fields, ETX, two checksum characters.
  static bool decodeRequest(std::string_view frame, WireRequest* request) {
    if (frame.size() < 11 || frame[0] != '\x02' || frame.substr(1, 4) != "MUXE") return false;
    const std::size_t etx = frame.size() - 3;
    if (frame[etx] != '\x03') return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i <= etx; ++i) sum ^= static_cast<unsigned char>(frame[i]);
    if (frame.substr(etx + 1) != hex2(sum)) return false;
    request->packetId = static_cast<std::uint8_t>(frame[5]);
    request->command = std::stoi(std::string(frame.substr(6, 2)), nullptr, 16);
    const std::string_view data = frame.substr(8, etx - 8);
    request->fields.clear();
    if (!data.empty()) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t fs = data.find(kFs, start);
        request->fields.emplace_back(data.substr(start, fs - start));
        if (fs == std::string_view::npos) break;
        start = fs + 1;
      }
    }
    return true;
  }

  void queueReply(const WireRequest& request, const WireReply& reply) {
    std::string body;
    body += static_cast<char>(request.packetId);
    body += hex2(static_cast<unsigned>(request.command));
    body += reply.code;
    body += reply.data;
    body += '\x03';
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    inbound_.push_back('\x02');
    for (char c : body) inbound_.push_back(c);
    for (char c : hex2(sum)) inbound_.push_back(c);
  }

  Responder responder_;
  std::map<int, WireReply> fixed_;
  std::vector<WireRequest> requests_;
  std::deque<char> inbound_;
  int enqCount_ = 0;
  int drainCount_ = 0;
  bool connected_ = true;
};

}  // namespace zr24_commands_test
