// The ZR24 frame codec and its constants, shared by the engine's units (and their tests):
// request framing, reply parsing, reading one reply frame from a transport. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"

namespace zr24_protocol {

// The password every register of this protocol expects in every request frame; part of the
// protocol itself, not a secret of an installation.
inline constexpr std::string_view kProtocolPassword = "MUXE";

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kFs = 0x1C;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;

// The bytes before the first field: STX, password, packet id and two command characters in
// a request; STX, packet id, two echo and two error-code characters in a reply.
inline constexpr std::size_t kRequestHeaderSize = 8;
inline constexpr std::size_t kReplyHeaderSize = 6;

// A reply frame and the bytes before its STX are each read up to this size; a peer that
// streams more is not a register speaking this protocol.
inline constexpr std::size_t kMaxReplyFrameBytes = 64 * 1024;
inline constexpr std::size_t kMaxBytesBeforeStx = 64 * 1024;

struct Zr24ReplyFrame {
  std::uint8_t packetId = 0;
  std::string commandEcho;  // the two command characters as the register sent them
  std::string errorCode;    // two characters, not normalised
  std::string data;         // raw bytes between the error code and the ETX
};

// Two upper-case hexadecimal characters, high nibble first.
std::string byteToAsciiHex(std::uint8_t byte);

// STX, password, id, command, fields joined by FS, ETX, XOR checksum of bytes 1..ETX.
std::string buildRequestFrame(std::uint8_t packetId, std::uint8_t command,
                              const std::vector<std::string>& fields);

// Finds the first field byte that would break the frame (0x02, 0x03, 0x1C). False when all
// fields are clean.
bool findForbiddenFieldByte(const std::vector<std::string>& fields, std::size_t* fieldIndex,
                            std::uint8_t* byte);

// Checks length, STX, ETX and checksum (upper-case only) and takes the frame apart; the
// error texts are "ZR24 response is too short", "... does not start with STX", "... does not
// contain valid ETX" and "ZR24 CRC mismatch".
bool parseFrame(std::string_view frame, Zr24ReplyFrame* reply, std::string* error);

// Reads up to and including the first STX, then through the first ETX and two checksum
// bytes. False with the transport's text, or with a text of its own when the frame or the
// bytes before its STX pass their cap.
bool receiveFrame(zr24_transport::ITransport& transport, std::string* frame, std::string* error);

// The readable part of a register's additional error information, as UTF-8.
std::string extractHumanReadableAdditionalInfo(std::string_view text);

}  // namespace zr24_protocol
