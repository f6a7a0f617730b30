// The settings form's template and the placeholders every build fills, for the per-build
// fills of buildEquipmentParametersTemplate. Not for use outside the form's own files.
#pragma once

#include <string>
#include <string_view>

namespace zr24_driver {

// The Settings document (8245 bytes of UTF-8) with its three serial placeholders, each once.
extern const std::string_view kEquipmentParametersTemplate;

// The ConnectType default, a line of its own before the TCP/IP choice, and a line of its
// own after the ConnectType parameter.
inline constexpr std::string_view kConnectTypeDefaultPlaceholder =
    "__ZR24_CONNECT_TYPE_DEFAULT__";
inline constexpr std::string_view kConnectTypeComItemPlaceholder =
    "__ZR24_CONNECT_TYPE_COM_ITEM__";
inline constexpr std::string_view kSerialParametersPlaceholder = "__ZR24_COM_SERIAL_PARAMS__";

// TCP/IP, preselected in every build.
inline constexpr std::string_view kTcpConnectType = "1";

// Replaces the first occurrence of the placeholder, searching from the start of the
// current text; a placeholder that is not there is skipped.
void replaceFirstPlaceholder(std::string* text, std::string_view placeholder,
                             std::string_view value);

}  // namespace zr24_driver
