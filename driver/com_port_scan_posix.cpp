// The serial-port scan of the settings form on Linux: the serial devices in /dev.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/com_port_scan.h"

namespace zr24_driver {
namespace {

constexpr std::string_view kDeviceDirectory = "/dev";
constexpr std::string_view kSerialPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};

bool hasSerialName(std::string_view name) {
  for (const std::string_view prefix : kSerialPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> enumerateComPorts() { return enumerateComPortsIn(kDeviceDirectory); }

std::vector<std::string> enumerateComPortsIn(std::string_view directory) {
  namespace fs = std::filesystem;
  // Only the calls taking an error_code are used: a device that vanishes, a dangling link
  // or an entry we may not examine must cost that entry, not the whole form.
  std::error_code ec;
  const fs::path root{std::string(directory)};
  if (!fs::is_directory(root, ec)) return {};
  fs::directory_iterator it(root, ec);
  if (ec) return {};
  std::set<std::string> ports;  // std::string orders byte-wise
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!hasSerialName(name)) continue;
    // Follows a link, so a link to a character device counts as one.
    std::error_code typeError;
    if (!it->is_character_file(typeError) || typeError) continue;
    ports.insert(std::string(directory) + "/" + name);
  }
  // A read that fails part-way keeps the ports found before it.
  return std::vector<std::string>(ports.begin(), ports.end());
}

}  // namespace zr24_driver
