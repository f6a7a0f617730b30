// Rendering of ZR24 frames for the wire log: separators are added so that command, error
// code and data stand apart when the log is read. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace zr24_transport::zr24_wire {

// A request gets an ETX between command code and fields; a reply becomes STX, id, echo, FS,
// code, FS, data (an empty first field shown as "0"), ETX and checksum. Anything that is not
// a frame of either shape comes back unchanged.
std::string addVisualCommandDataSeparatorForLog(std::string_view frame);

}  // namespace zr24_transport::zr24_wire
