/*
 * Builds request frames, checks and splits reply frames, reads one reply frame byte by byte from a
 * transport, and picks readable text out of a register's additional error information. A request
 * is STX, password, the packet id as one raw byte, the command as two hex characters, FS-joined
 * fields, ETX and a two-character XOR checksum. receiveFrame collects a reply and parseFrame then
 * takes it apart, applying the same checksum rule. Nothing is kept between calls.
 */
#include "protocol/zr24_frame.h"

#include "base/error_text.h"
#include "protocol/zr24_cp866.h"

namespace zr24_protocol {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMinReplyFrameSize = 9;

using zr24_base::setError;

// Each nibble is 0..15 and indexes the digit table, so 0x3A gives "3A".
void appendHex(std::string* out, std::uint8_t byte) {
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0x0F]);
}

// An empty view gives 0. Both directions checksum the bytes after STX up to and including ETX.
std::uint8_t xorOf(std::string_view bytes) {
  std::uint8_t sum = 0;
  for (const char c : bytes) sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

bool isTrailingJunk(char c) {
  return c == ']' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

std::string_view stripTrailingJunk(std::string_view text) {
  while (!text.empty() && isTrailingJunk(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigitsOnly(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Bytes above 0x20 count as readable, so CP866 letters (0x80 and up) do. Spaces, control bytes and
// ']' do not.
bool hasReadableByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != ']' && byte > 0x20) return true;
  }
  return false;
}

}  // namespace

std::string byteToAsciiHex(std::uint8_t byte) {
  std::string out;
  appendHex(&out, byte);
  return out;
}

std::string buildRequestFrame(std::uint8_t packetId, std::uint8_t command,
                              const std::vector<std::string>& fields) {
  // STX, password, id, two command characters, ETX and two checksum characters. Each field adds
  // its length plus one for an FS, which is one byte more than the fields need.
  std::size_t size = 1 + kProtocolPassword.size() + 1 + 2 + 1 + 2;
  for (const std::string& field : fields) size += field.size() + 1;
  std::string frame;
  frame.reserve(size);
  frame.push_back(kStx);
  frame.append(kProtocolPassword);
  // The packet id goes in as one raw byte, while the command goes in as hex.
  frame.push_back(static_cast<char>(packetId));
  appendHex(&frame, command);
  // FS goes only between fields. No fields puts nothing between the command and ETX, and {"A","B"}
  // gives A FS B.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) frame.push_back(kFs);
    frame.append(fields[i]);
  }
  frame.push_back(kEtx);
  // Skips the STX, so the checksum covers everything from the password through ETX. Its two
  // characters follow outside the sum.
  appendHex(&frame, xorOf(std::string_view(frame).substr(1)));
  return frame;
}

bool findForbiddenFieldByte(const std::vector<std::string>& fields, std::size_t* fieldIndex,
                            std::uint8_t* byte) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The explicit length keeps the search to exactly these three bytes. The first field with a
    // hit is reported, with its earliest forbidden byte.
    const std::size_t pos = fields[i].find_first_of(std::string_view("\x02\x03\x1C", 3));
    if (pos != std::string::npos) {
      *fieldIndex = i;
      *byte = static_cast<std::uint8_t>(fields[i][pos]);
      return true;
    }
  }
  return false;
}

bool parseFrame(std::string_view frame, Zr24ReplyFrame* reply, std::string* error) {
  // Nine bytes is the smallest reply: STX, id, two echo and two error characters, ETX and two
  // checksum characters.
  if (frame.size() < kMinReplyFrameSize) {
    setError(error, "ZR24 response is too short");
    return false;
  }
  if (frame[0] != kStx) {
    setError(error, "ZR24 response does not start with STX");
    return false;
  }
  // The first 0x03 is taken as ETX and needs two bytes after it. Any bytes after the checksum are
  // ignored.
  const std::size_t etx = frame.find(kEtx);
  if (etx == std::string_view::npos || frame.size() - etx < 3) {
    setError(error, "ZR24 response does not contain valid ETX");
    return false;
  }
  std::string expected;
  // substr(1, etx) spans bytes 1..etx, ETX included. The comparison is against upper-case hex, so
  // a lower-case checksum fails.
  appendHex(&expected, xorOf(frame.substr(1, etx)));
  if (frame.substr(etx + 1, 2) != expected) {
    setError(error, "ZR24 CRC mismatch");
    return false;
  }
  // The header is read from fixed offsets; a frame has at least 9 bytes, so an ETX that
  // stands early only leaves the data empty.
  reply->packetId = static_cast<std::uint8_t>(frame[1]);
  reply->commandEcho.assign(frame.substr(2, 2));
  reply->errorCode.assign(frame.substr(4, 2));
  if (etx > kReplyHeaderSize) {
    reply->data.assign(frame.substr(kReplyHeaderSize, etx - kReplyHeaderSize));
  } else {
    reply->data.clear();
  }
  return true;
}

bool receiveFrame(zr24_transport::ITransport& transport, std::string* frame, std::string* error) {
  frame->clear();
  std::uint8_t byte = 0;
  std::size_t skipped = 0;
  for (;;) {
    // A failed read leaves the transport's text in error. Bytes skipped before STX are not kept.
    if (!transport.receiveByte(&byte, error)) return false;
    if (byte == static_cast<std::uint8_t>(kStx)) break;
    // Up to 65536 stray bytes are passed over, and the next one fails.
    if (++skipped > kMaxBytesBeforeStx) {
      setError(error, "ZR24 response: no STX within 65536 bytes");
      return false;
    }
  }
  frame->push_back(kStx);
  bool etxSeen = false;
  std::size_t checksumLeft = 2;
  // After ETX exactly two more bytes are read, whatever their values. The size cap is checked
  // before each read, and any failure leaves frame empty.
  while (!etxSeen || checksumLeft > 0) {
    if (frame->size() >= kMaxReplyFrameBytes) {
      frame->clear();
      setError(error, "ZR24 response frame exceeds 65536 bytes");
      return false;
    }
    if (!transport.receiveByte(&byte, error)) {
      frame->clear();
      return false;
    }
    frame->push_back(static_cast<char>(byte));
    if (etxSeen) {
      --checksumLeft;
    } else if (byte == static_cast<std::uint8_t>(kEtx)) {
      etxSeen = true;
    }
  }
  return true;
}

std::string extractHumanReadableAdditionalInfo(std::string_view text) {
  std::size_t end = text.size();
  for (;;) {
    // Walks the FS-separated fields from the last back to the first, so "12" FS "PAPER OUT]\r\n"
    // returns "PAPER OUT". When end is 0 the first field is taken, and it is empty.
    const std::size_t separator = end == 0 ? std::string_view::npos : text.rfind(kFs, end - 1);
    const std::size_t begin = separator == std::string_view::npos ? 0 : separator + 1;
    const std::string_view field = stripTrailingJunk(text.substr(begin, end - begin));
    // Fields made only of digits, such as a bare code, are passed over.
    if (!field.empty() && !isDigitsOnly(field) && hasReadableByte(field)) {
      return cp866ToUtf8(field);
    }
    if (separator == std::string_view::npos) break;
    end = separator;
  }
  // Reached when no field qualifies, as with "12" FS "34". The fields are joined without FS and
  // trimmed, giving "1234".
  std::string joined;
  joined.reserve(text.size());
  for (const char c : text) {
    if (c != kFs) joined.push_back(c);
  }
  return cp866ToUtf8(stripTrailingJunk(joined));
}

}  // namespace zr24_protocol
