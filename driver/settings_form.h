// The settings form that EquipmentParameters hands to 1C: a Settings document from which 1C
// draws the driver's settings dialog. Filled per build: with the serial ports found on this
// machine (settings_form_serial.cpp, Linux and Windows), or with TCP/IP alone (Android).
// Depends on no register or session; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zr24_driver {

// The serial ports to offer, full paths in ascending byte order.
using ComPortScan = std::function<std::vector<std::string>()>;

// The filled form (UTF-8, no byte-order mark), TCP/IP preselected. With serial ports: the
// ports of enumerateComPorts as the Port choices and the first of them as its default
// ("COM1" when there is none). On Android: TCP/IP is the only choice, no Port or Speed.
std::string buildEquipmentParametersTemplate();
// The form with serial ports, the ports taken from `scan`, which runs twice: once for the
// choices and once for the default. Builds with serial ports only.
std::string buildEquipmentParametersTemplate(const ComPortScan& scan);

}  // namespace zr24_driver
