// Which ZR24 commands go out silently while packet mode is on: the callers send these with
// awaitResponse false and leave their replies to the next awaited command. Stateless.
#pragma once

#include <cstdint>

namespace zr24_protocol {

// True for 0x24, 0x40 to 0x49 and 0x52.
bool isPacketModeSilentCommand(std::uint8_t command);

}  // namespace zr24_protocol
