#include "protocol/zr24_wire_log.h"

namespace zr24_transport::zr24_wire {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kFs = 0x1C;
constexpr std::string_view kPassword = "MUXE";
constexpr std::size_t kRequestHeaderSize = 8;  // STX, password, id, two command characters
constexpr std::size_t kReplyHeaderSize = 6;    // STX, id, two echo and two code characters

}  // namespace

std::string addVisualCommandDataSeparatorForLog(std::string_view frame) {
  if (frame.size() <= kRequestHeaderSize || frame[0] != kStx) return std::string(frame);
  if (frame.substr(1, kPassword.size()) == kPassword) {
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

}  // namespace zr24_transport::zr24_wire
