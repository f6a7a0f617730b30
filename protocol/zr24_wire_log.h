// The wire log of the ZR24 engine: every frame sent or received, as one debug line, with
// separators added so that command, error code and data stand apart when the log is read.
// Takes the frame layout from protocol/zr24_frame.h. Stateless; the logger does the locking.
#pragma once

#include <string>
#include <string_view>

namespace zr24_protocol {

// One debug line of component "TcpTransport", function "ZR24_WIRE" per frame; direction is
// "--->" or "<---". At trace level the bytes follow in hexadecimal; a frame holding bytes of
// 0x80 and above also follows decoded from CP866, with FS shown as "|".
void logWireFrame(std::string_view direction, std::string_view frame);

// A request gets an ETX between command code and fields; a reply becomes STX, id, echo, FS,
// code, FS, data (an empty first field shown as "0"), ETX and checksum. Anything that is not
// a frame of either shape comes back unchanged.
std::string addVisualCommandDataSeparatorForLog(std::string_view frame);

}  // namespace zr24_protocol
