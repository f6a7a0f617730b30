// Commands that carry a document's body (position extras, text lines, barcodes, positions,
// printed requisites, payments) may go out without waiting for their replies.
#include "protocol/zr24_packet_mode.h"

namespace zr24_protocol {

bool isPacketModeSilentCommand(std::uint8_t command) {
  return command == 0x24 || (command >= 0x40 && command <= 0x49) || command == 0x52;
}

}  // namespace zr24_protocol
