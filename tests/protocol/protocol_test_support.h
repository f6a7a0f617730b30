// Helpers of the protocol layer's own tests: an in-memory transport that plays a scripted
// register, a reply-frame writer of its own (the engine's codec is what is under test), and
// a reader of the log lines written since a mark. Single-threaded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"

namespace zr24_protocol_test {

// Hex text "02 4D 55" to bytes.
std::string bytesFromHex(std::string_view hex);
// Bytes to hex text "02 4D 55" (for failure messages).
std::string hexFromBytes(std::string_view bytes);

// A reply frame: STX, id, echo, code, data, ETX, XOR checksum as upper-case hex.
std::string replyFrame(std::uint8_t packetId, std::string_view commandEcho,
                       std::string_view errorCode, std::string_view data);

// A request frame as the register sees it.
struct SentRequest {
  std::uint8_t packetId = 0;
  std::string commandHex;
  std::string data;        // the fields joined by FS as sent
  int overrideAtSend = -1;  // the I/O time-out override in force when it was sent
};

// Plays a register from a script: for every request frame sent, the responder returns the
// bytes the register answers with (appended to the inbound bytes). Receiving from empty
// inbound fails with receiveFailureText.
class ScriptedTransport final : public zr24_transport::ITransport {
 public:
  using Responder = std::function<std::string(const SentRequest& request)>;

  void setResponder(Responder responder) { responder_ = std::move(responder); }
  void pushInbound(std::string_view bytes) { inbound_.insert(inbound_.end(), bytes.begin(), bytes.end()); }

  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view bytes, std::string* error) override;
  bool receiveByte(std::uint8_t* byte, std::string* error) override;
  bool drainReceiveBuffer(int, std::string*) override;
  int availableReceiveBytes() const override { return static_cast<int>(inbound_.size()); }
  bool reconnect(std::string* error) override;
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}
  void setIoTimeoutOverrideMs(int timeoutMs) override { override_ = timeoutMs; }
  void clearIoTimeoutOverride() override { override_ = -1; }

  const std::vector<SentRequest>& requests() const { return requests_; }
  std::vector<std::string> commandsSent() const;
  const std::vector<std::string>& rawSends() const { return rawSends_; }
  // The override in force at each byte the engine read.
  const std::vector<int>& overrideAtReceive() const { return overrideAtReceive_; }
  int currentOverride() const { return override_; }

  std::string receiveFailureText = "Serial read timeout";
  std::vector<std::string> sendFailures;  // texts for the next sends, in order; "" = succeed
  bool reconnectSucceeds = true;
  int reconnects = 0;
  int drains = 0;

 private:
  Responder responder_;
  std::deque<char> inbound_;
  std::vector<SentRequest> requests_;
  std::vector<std::string> rawSends_;
  std::vector<int> overrideAtReceive_;
  int override_ = -1;
};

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
