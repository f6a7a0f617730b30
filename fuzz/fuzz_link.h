// An in-memory register link for the protocol fuzz targets: the bytes it delivers are the
// fuzzer's; what the engine sends is kept only as a count. Bytes "already waiting" are
// there before the first send, the others arrive with it. Receiving past the end fails, as
// a silent register does. Single-threaded.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/transport.h"

namespace zr24_fuzz {

// The receive side shared by the fuzz links: bytes queued by the link's own send are read
// one by one; reading past the end fails with receiveFailureText.
class InboundLink : public zr24_transport::ITransport {
 public:
  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    if (position_ >= inbound_.size()) {
      if (error != nullptr) *error = receiveFailureText;
      return false;
    }
    *byte = static_cast<std::uint8_t>(inbound_[position_++]);
    return true;
  }
  bool drainReceiveBuffer(int, std::string*) override {
    position_ = inbound_.size();
    return true;
  }
  int availableReceiveBytes() const override {
    return static_cast<int>(inbound_.size() - position_);
  }
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}

  // What a receive past the end reports: a time-out, or the TCP transport's signal that it
  // reconnected and the command should be sent again.
  std::string receiveFailureText = "fuzz link: read timeout";

 protected:
  explicit InboundLink(std::string_view waiting = {}) : inbound_(waiting) {}

  std::string inbound_;
  std::size_t position_ = 0;
};

class FuzzLink final : public InboundLink {
 public:
  FuzzLink(std::string_view waiting, std::string_view later)
      : InboundLink(waiting), later_(later) {}

  // Answers every further send with these bytes too (a register that keeps talking).
  void setAnswerEverySend(std::string answer) { answerEverySend_ = std::move(answer); }

  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (bytes.empty()) {
      if (error != nullptr) *error = "fuzz link: empty send";
      return false;
    }
    ++sends_;
    inbound_.append(later_);
    later_.clear();
    inbound_.append(answerEverySend_);
    return true;
  }

  int sends() const { return sends_; }

 private:
  std::string later_;
  std::string answerEverySend_;
  int sends_ = 0;
};

// The driver logs into the user's documents folder: keep the fuzz runs' logs in a scratch
// folder of their own (ZR24_FUZZ_LOG_HOME, which scripts/fuzz.sh sets, or a new one).
inline void useScratchLogDirectory() {
  static const bool done = [] {
    const char* given = std::getenv("ZR24_FUZZ_LOG_HOME");
    char pattern[] = "/tmp/zr24-fuzz-home-XXXXXX";
    const char* home = given != nullptr && *given != '\0' ? given : mkdtemp(pattern);
    if (home != nullptr) setenv("HOME", home, 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    return true;
  }();
  (void)done;
}

}  // namespace zr24_fuzz
