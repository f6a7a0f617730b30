#include "protocol/protocol_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "logging/logger.h"

namespace zr24_protocol_test {
namespace {

// The driver's log goes into a folder of this test program's own, removed at exit (after
// the logger, which is built later and so destroyed first).
struct LogDirectoryForTests {
  LogDirectoryForTests() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zr24-protocol-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      folder = pattern;
      setenv("HOME", pattern.c_str(), 1);
      unsetenv("XDG_DOCUMENTS_DIR");
    }
  }
  ~LogDirectoryForTests() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};
const LogDirectoryForTests g_logDirectoryForTests;

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

}  // namespace

std::string bytesFromHex(std::string_view hex) {
  std::string out;
  std::istringstream in{std::string(hex)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<char>(std::stoul(pair, nullptr, 16)));
  return out;
}

std::string hexFromBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(hexDigit(static_cast<unsigned char>(c) >> 4));
    out.push_back(hexDigit(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string replyFrame(std::uint8_t packetId, std::string_view commandEcho,
                       std::string_view errorCode, std::string_view data) {
  std::string frame(1, '\x02');
  frame.push_back(static_cast<char>(packetId));
  frame.append(commandEcho);
  frame.append(errorCode);
  frame.append(data);
  frame.push_back('\x03');
  unsigned sum = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) sum ^= static_cast<unsigned char>(frame[i]);
  frame.push_back(hexDigit(sum >> 4));
  frame.push_back(hexDigit(sum));
  return frame;
}

bool ScriptedTransport::sendBytes(std::string_view bytes, std::string* error) {
  rawSends_.emplace_back(bytes);
  if (!sendFailures.empty()) {
    const std::string failure = sendFailures.front();
    sendFailures.erase(sendFailures.begin());
    if (!failure.empty()) {
      if (error != nullptr) *error = failure;
      return false;
    }
  }
  if (bytes.size() >= 11 && bytes[0] == '\x02' && bytes.substr(1, 4) == "MUXE") {
    SentRequest request;
    request.packetId = static_cast<std::uint8_t>(bytes[5]);
    request.commandHex = std::string(bytes.substr(6, 2));
    request.data = std::string(bytes.substr(8, bytes.size() - 8 - 3));
    request.overrideAtSend = override_;
    requests_.push_back(request);
    if (responder_) pushInbound(responder_(request));
  } else if (responder_) {
    SentRequest probe;
    probe.data = std::string(bytes);
    pushInbound(responder_(probe));
  }
  return true;
}

bool ScriptedTransport::receiveByte(std::uint8_t* byte, std::string* error) {
  if (inbound_.empty()) {
    if (error != nullptr) *error = receiveFailureText;
    return false;
  }
  overrideAtReceive_.push_back(override_);
  *byte = static_cast<std::uint8_t>(inbound_.front());
  inbound_.pop_front();
  return true;
}

bool ScriptedTransport::drainReceiveBuffer(int, std::string*) {
  ++drains;
  inbound_.clear();
  return true;
}

bool ScriptedTransport::reconnect(std::string* error) {
  ++reconnects;
  if (!reconnectSucceeds && error != nullptr) *error = "reconnect failed in test";
  return reconnectSucceeds;
}

std::vector<std::string> ScriptedTransport::commandsSent() const {
  std::vector<std::string> out;
  for (const SentRequest& request : requests_) out.push_back(request.commandHex);
  return out;
}

LogTail::LogTail() : path_(zr24_logging::Logger::instance().activeLogPath().string()) {
  std::error_code ec;
  offset_ = std::filesystem::file_size(path_, ec);
  if (ec) offset_ = 0;
}

std::string LogTail::text() const {
  std::ifstream in(path_, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return offset_ < all.size() ? all.substr(static_cast<std::size_t>(offset_)) : std::string();
}

int LogTail::count(std::string_view needle) const {
  const std::string all = text();
  int n = 0;
  for (std::size_t pos = all.find(needle); pos != std::string::npos;
       pos = all.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace zr24_protocol_test
