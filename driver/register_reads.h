// The register reads that several operations make, each read once into a record: the status
// words (0x00), the fiscal storage's last document and its shift information (0x78 sub-numbers
// 5 and 6), and one field of the register information (0x02). Each waits for its reply and
// changes nothing on the register; none is the whole of what an operation reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_driver {

// The three status words of 0x00.
struct StatusFlags {
  int fatal = 0;     // fStatus
  int current = 0;   // cStatus
  int document = 0;  // dStatus
};

// The two questions asked of dStatus, of a status just read and of the session's cached words
// alike. Open: above 0 as a signed number; 0 or below is no open document, whatever its bits.
// Ready to close: open, and bit 7 of the low byte set.
constexpr bool documentOpen(int dStatus) { return dStatus > 0; }
constexpr bool documentReadyToClose(int dStatus) {
  return documentOpen(dStatus) && (dStatus & 0x80) != 0;
}

// 0x00, up to `attempts` times; none with the protocol's text in *error (may be null).
std::optional<StatusFlags> readStatusFlags(const zr24_protocol::Zr24Protocol& protocol,
                                           zr24_transport::ITransport& transport, int attempts,
                                           std::string* error = nullptr);

// The number of the fiscal storage's last document (0x78 sub-number 5); none when the read
// fails (the protocol's text in *error) or its first field is not a whole number (*error
// then untouched).
std::optional<int> readFsLastDocument(const zr24_protocol::Zr24Protocol& protocol,
                                      zr24_transport::ITransport& transport, int attempts,
                                      std::string* error = nullptr);

// The fiscal storage's shift information (0x78 sub-number 6): shift number, shift state (1:
// open), checks in the shift. A field that is missing or not a whole number stays unset.
struct FsShiftInfo {
  std::optional<int> number;
  std::optional<int> state;
  std::optional<int> checks;
};
std::optional<FsShiftInfo> readFsShiftInfo(const zr24_protocol::Zr24Protocol& protocol,
                                           zr24_transport::ITransport& transport, int attempts,
                                           std::string* error = nullptr);

// Items of the register information that several operations read.
constexpr int kRegisterInfoSerialNumber = 1;
constexpr int kRegisterInfoFirmware = 70;

// One item of the register information (0x02 with the item's number): the fields of its reply
// without the echo of the number. None when the read fails, with the protocol's text in *error.
struct RegisterInfoItem {
  std::vector<std::string> fields;
  // The first field; empty when the reply has none.
  std::string first() const { return fields.empty() ? std::string() : fields.front(); }
};
std::optional<RegisterInfoItem> readRegisterInfo(const zr24_protocol::Zr24Protocol& protocol,
                                                 zr24_transport::ITransport& transport, int item,
                                                 int attempts, std::string* error = nullptr);

}  // namespace zr24_driver
