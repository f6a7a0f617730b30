// The serial ports of a Windows machine: the COM device names the system knows.
#include "driver/com_port_scan.h"

#include <windows.h>

#include <set>

namespace zr24_driver {

namespace {

constexpr int kLastPort = 256;

bool dosDeviceExists(const std::string& name) {
  char target[1024] = {};
  return ::QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
}

}  // namespace

// COM1 to COM256 that exist, in byte order of the names (COM1, COM10, COM2).
std::vector<std::string> enumerateComPorts() {
  std::set<std::string> ports;
  for (int i = 1; i <= kLastPort; ++i) {
    std::string name = "COM" + std::to_string(i);
    if (dosDeviceExists(name)) ports.insert(std::move(name));
  }
  return std::vector<std::string>(ports.begin(), ports.end());
}

}  // namespace zr24_driver
