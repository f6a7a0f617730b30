#include "protocol/zr24_wire_log.h"

#include <cstdint>

#include "logging/logger.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_frame.h"

namespace zr24_protocol {
namespace {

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

void logWireFrame(std::string_view direction, std::string_view frame) {
  zr24_logging::Logger& logger = zr24_logging::Logger::instance();
  if (!logger.isLogLevelEnabled(zr24_logging::LogLevel::kDebug)) return;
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

}  // namespace zr24_protocol
