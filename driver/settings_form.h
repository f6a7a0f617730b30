// The settings form that EquipmentParameters hands to 1C: a Settings document from which 1C
// draws the driver's settings dialog, with the serial ports found on this machine. Depends
// on no register or session; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zr24_driver {

// The serial ports to offer, full paths in ascending byte order.
using ComPortScan = std::function<std::vector<std::string>()>;

// The filled form (UTF-8, no byte-order mark): TCP/IP preselected, the ports of
// enumerateComPorts as the Port choices and the first of them as its default ("COM1" when
// there is none).
std::string buildEquipmentParametersTemplate();
// The same form with the ports of `scan`, which runs twice: once for the choices and once
// for the default.
std::string buildEquipmentParametersTemplate(const ComPortScan& scan);

}  // namespace zr24_driver
