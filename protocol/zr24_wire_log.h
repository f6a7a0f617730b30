// The wire log of the ZR24 engine: every frame sent or received, as one debug line, with
// separators added so that command, error code and data stand apart when the log is read.
// Takes the frame layout from protocol/zr24_frame.h. The logger does the locking of the
// lines; the state of the redaction (ScopedWireLogRedaction) is a depth per thread and, per
// link, the list of hidden exchanges (packet ids are the link's own), under the link state's
// lock, never held while logging.
#pragma once

#include <string>
#include <string_view>

namespace zr24_protocol {

class Zr24LinkState;

// One debug line of component "TcpTransport", function "ZR24_WIRE" per frame; direction is
// "--->" or "<---"; link is the state of the link the frame went over. At trace level the bytes follow in hexadecimal; a frame holding bytes of
// 0x80 and above also follows decoded from CP866, with FS shown as "|".
void logWireFrame(Zr24LinkState& link, std::string_view direction, std::string_view frame);

// A request gets an ETX between command code and fields; a reply becomes STX, id, echo, FS,
// code, FS, data (an empty first field shown as "0"), ETX and checksum. Anything that is not
// a frame of either shape comes back unchanged.
std::string addVisualCommandDataSeparatorForLog(std::string_view frame);

// While one lives, the wire log of the calling thread hides secret values: a request frame
// keeps its command and first two fields (a settings cell's table and index) and shows any
// further field as "****", a reply frame shows its data as "****", and where something was
// hidden the checksum shows as "**" (with the rest of the frame it would give away the XOR
// of the hidden bytes). All three renderings of the line (frame, hex dump, CP866 text) are
// made from the hidden form. The engine runs a command on its caller's thread, so a scope
// around a command covers every frame of it (retries, the 0x06 request and replies of
// earlier commands met on the way included); a reply to a request sent in the scope stays
// hidden when it arrives after the scope (by link, packet id and command, until the id is
// taken again on that link). Scopes nest; an inactive one does nothing.
class ScopedWireLogRedaction {
 public:
  explicit ScopedWireLogRedaction(bool active = true);
  ~ScopedWireLogRedaction();
  ScopedWireLogRedaction(const ScopedWireLogRedaction&) = delete;
  ScopedWireLogRedaction& operator=(const ScopedWireLogRedaction&) = delete;

 private:
  bool active_;
};

// The frame as the log shows it while a redaction is active (see above); bytes that are no
// frame come back unchanged.
std::string redactFrameForLog(std::string_view frame);

}  // namespace zr24_protocol
