// The settings form that EquipmentParameters hands to 1C: a Settings document from which 1C
// draws the driver's settings dialog, with the serial ports found on this machine. Depends
// on no register or session; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zr24_driver {

// The serial ports to offer, full paths in ascending byte order.
using ComPortScan = std::function<std::vector<std::string>()>;

// Serial ports in /dev: the character devices (or links to them) named ttyS*, ttyUSB* or
// ttyACM*, as "/dev/" + name in ascending byte order. Empty when /dev cannot be read; an
// entry whose type cannot be read is skipped. Never throws for a file-system error.
// Defined once per platform.
std::vector<std::string> enumerateComPorts();
// The same scan over another folder (tests point it at a folder of their own); the paths
// are directory + "/" + name.
std::vector<std::string> enumerateComPortsIn(std::string_view directory);

// The filled form (UTF-8, no byte-order mark): TCP/IP preselected, the ports of
// enumerateComPorts as the Port choices and the first of them as its default ("COM1" when
// there is none).
std::string buildEquipmentParametersTemplate();
// The same form with the ports of `scan`, which runs twice: once for the choices and once
// for the default.
std::string buildEquipmentParametersTemplate(const ComPortScan& scan);

}  // namespace zr24_driver
