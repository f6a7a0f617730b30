#include "protocol/zr24_wire_log.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "logging/logger.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_link_state.h"

namespace zr24_protocol {
namespace {

constexpr std::string_view kHiddenValue = "****";
constexpr std::string_view kHiddenChecksum = "**";
constexpr std::size_t kShownCellAddressFields = 2;  // table and index
constexpr char kFieldEnds[] = {kFs, kEtx};

// Active redaction scopes of this thread.
thread_local int g_wireLogRedactionDepth = 0;

bool isRequestFrame(std::string_view frame) {
  return frame.size() >= kRequestHeaderSize && frame[0] == kStx &&
         frame.substr(1, kProtocolPassword.size()) == kProtocolPassword;
}

bool isReplyFrame(std::string_view frame) {
  return frame.size() >= 4 && frame[0] == kStx && !isRequestFrame(frame);
}

// A request sent under a redaction: its reply stays hidden also when it comes late, after
// the scope ended (read by a later command that collects waiting replies). One entry per
// packet id of the link at most; a request without redaction that takes the id again drops
// the entry.
void noteRequest(Zr24LinkState& link, std::string_view frame, bool secret) {
  const auto packetId = static_cast<std::uint8_t>(frame[5]);
  std::lock_guard<std::mutex> lock(link.mutex);
  auto& secrets = link.secretExchanges;
  secrets.erase(std::remove_if(secrets.begin(), secrets.end(),
                               [packetId](const SecretExchange& exchange) {
                                 return exchange.packetId == packetId;
                               }),
                secrets.end());
  if (secret) secrets.push_back({packetId, std::string(frame.substr(6, 2))});
}

bool isSecretReply(Zr24LinkState& link, std::string_view frame) {
  const auto packetId = static_cast<std::uint8_t>(frame[1]);
  const std::string_view echo = frame.substr(2, 2);
  std::lock_guard<std::mutex> lock(link.mutex);
  return std::any_of(link.secretExchanges.begin(), link.secretExchanges.end(),
                     [&](const SecretExchange& exchange) {
                       return exchange.packetId == packetId && exchange.commandHex == echo;
                     });
}

// Whether the frame's values must stay out of the log. Requests are noted first, whatever
// the log level, so that a late reply is known for what it is.
bool mustHide(Zr24LinkState& link, std::string_view frame) {
  const bool inScope = g_wireLogRedactionDepth > 0;
  if (isRequestFrame(frame)) {
    noteRequest(link, frame, inScope);
    return inScope;
  }
  return inScope || (isReplyFrame(frame) && isSecretReply(link, frame));
}

// "0x02 0x4D ...": every byte of the frame, for the trace level.
std::string hexDump(std::string_view frame) {
  std::string out;
  out.reserve(frame.size() * 5);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.append("0x");
    out.append(byteToAsciiHex(static_cast<std::uint8_t>(frame[i])));
  }
  return out;
}

bool hasHighByte(std::string_view frame) {
  for (const char c : frame) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

void logWireFrame(Zr24LinkState& link, std::string_view direction, std::string_view wireFrame) {
  const bool hide = mustHide(link, wireFrame);
  zr24_logging::Logger& logger = zr24_logging::Logger::instance();
  if (!logger.isLogLevelEnabled(zr24_logging::LogLevel::kDebug)) return;
  const std::string redacted = hide ? redactFrameForLog(wireFrame) : std::string();
  const std::string_view frame = hide ? std::string_view(redacted) : wireFrame;
  std::string message(direction);
  message.append("\t[");
  message.append(addVisualCommandDataSeparatorForLog(frame));
  message.push_back(']');
  if (logger.isLogLevelEnabled(zr24_logging::LogLevel::kTrace)) {
    message.append("\t[");
    message.append(hexDump(frame));
    message.push_back(']');
  }
  if (hasHighByte(frame)) {
    std::string decoded = cp866ToUtf8(frame);
    for (char& c : decoded) {
      if (c == kFs) c = '|';
    }
    message.append("\t[");
    message.append(decoded);
    message.push_back(']');
  }
  logger.log(zr24_logging::LogLevel::kDebug, "TcpTransport", "ZR24_WIRE", message);
}

std::string addVisualCommandDataSeparatorForLog(std::string_view frame) {
  if (frame.size() <= kRequestHeaderSize || frame[0] != kStx) return std::string(frame);
  if (frame.substr(1, kProtocolPassword.size()) == kProtocolPassword) {
    std::string out(frame);
    if (frame[kRequestHeaderSize] != kEtx) out.insert(kRequestHeaderSize, 1, kEtx);
    return out;
  }
  const std::size_t etx = frame.find(kEtx);
  if (etx == std::string_view::npos || etx < kReplyHeaderSize) return std::string(frame);
  const std::string_view data = frame.substr(kReplyHeaderSize, etx - kReplyHeaderSize);
  std::string out;
  out.reserve(frame.size() + 4);
  out.push_back(kStx);
  out.append(frame.substr(1, 3));  // id and command echo
  out.push_back(kFs);
  out.append(frame.substr(4, 2));  // error code
  out.push_back(kFs);
  if (data.empty() || data[0] == kFs) out.push_back('0');
  out.append(data);
  out.append(frame.substr(etx));
  return out;
}

ScopedWireLogRedaction::ScopedWireLogRedaction(bool active) : active_(active) {
  if (active_) ++g_wireLogRedactionDepth;
}

ScopedWireLogRedaction::~ScopedWireLogRedaction() {
  if (active_) --g_wireLogRedactionDepth;
}

std::string redactFrameForLog(std::string_view frame) {
  std::size_t hiddenFrom = std::string_view::npos;  // where the hidden bytes begin
  if (isRequestFrame(frame)) {
    // Fields hold no FS of their own, so the n-th FS ends the n-th field.
    std::size_t pos = kRequestHeaderSize;
    for (std::size_t kept = 0; kept < kShownCellAddressFields && pos != std::string_view::npos;
         ++kept) {
      pos = frame.find_first_of(std::string_view(kFieldEnds, 2), pos);
      if (pos != std::string_view::npos && frame[pos] == kFs) {
        ++pos;
      } else {
        pos = std::string_view::npos;  // the fields end before the address does
      }
    }
    hiddenFrom = pos;
  } else if (isReplyFrame(frame) && frame.size() > kReplyHeaderSize) {
    hiddenFrom = kReplyHeaderSize;
  }
  if (hiddenFrom == std::string_view::npos || hiddenFrom >= frame.size()) {
    return std::string(frame);
  }
  const std::size_t etx = frame.find(kEtx, hiddenFrom);
  if (etx == hiddenFrom) return std::string(frame);  // nothing there to hide
  std::string out(frame.substr(0, hiddenFrom));
  out.append(kHiddenValue);
  if (etx != std::string_view::npos) {
    out.push_back(kEtx);
    if (etx + 1 < frame.size()) out.append(kHiddenChecksum);
  }
  return out;
}

}  // namespace zr24_protocol
