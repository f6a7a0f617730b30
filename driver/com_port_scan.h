// The serial ports of this machine, offered by the settings form. Defined once per platform
// (com_port_scan_posix.cpp on Linux); never throws for a file-system error. Safe from any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr24_driver {

// The serial ports as full paths in ascending byte order; empty when there are none or the
// system cannot be asked. On Linux: the character devices (or links to them) in /dev named
// ttyS*, ttyUSB* or ttyACM*; an entry whose type cannot be read is skipped.
std::vector<std::string> enumerateComPorts();
// The Linux scan over another folder than /dev (tests point it at a folder of their own);
// the paths are directory + "/" + name. Empty when the folder is missing or unreadable.
std::vector<std::string> enumerateComPortsIn(std::string_view directory);

}  // namespace zr24_driver
