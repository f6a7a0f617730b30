// The fill of the settings form in the builds with serial ports (Linux, Windows): the COM
// connection type, the Port and Speed parameters and the ports this machine has.
#include "driver/settings_form.h"

#include <string>
#include <string_view>
#include <vector>

#include "driver/com_port_scan.h"
#include "driver/settings_form_template.h"

namespace zr24_driver {
namespace {

// The serial parameters: they take the place of "__ZR24_COM_SERIAL_PARAMS__" and bring the
// two port placeholders.
constexpr std::string_view kSerialParametersBlock = R"xml(<Parameter Name="Port" Caption="Порт" TypeValue="String" Description="Используется для подключения через Serial Port" DefaultValue="__ZR24_DEFAULT_COM_PORT__">
<ChoiceList>
__ZR24_COM_PORT_ITEMS__
</ChoiceList>
</Parameter>
<Parameter Name="Speed" Caption="Скорость" TypeValue="Number" DefaultValue="57600" Description="Используется для подключения через Serial Port">
<ChoiceList>
<Item Value="57600">57600</Item>
<Item Value="9600">9600</Item>
<Item Value="19200">19200</Item>
<Item Value="115200">115200</Item>
</ChoiceList>
</Parameter>)xml";

constexpr std::string_view kComPortItemsPlaceholder = "__ZR24_COM_PORT_ITEMS__";
constexpr std::string_view kDefaultComPortPlaceholder = "__ZR24_DEFAULT_COM_PORT__";

constexpr std::string_view kComConnectTypeItem = "<Item Value=\"0\">COM</Item>\n";
constexpr std::string_view kFallbackComPort = "COM1";

// A port path as XML attribute value and element text. Device names may hold any byte
// but "/" and NUL, so the markup characters are escaped; ordinary names pass unchanged.
std::string escapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string comPortItem(std::string_view port) {
  const std::string value = escapeXml(port);
  return "<Item Value=\"" + value + "\">" + value + "</Item>";
}

std::string comPortItems(const std::vector<std::string>& ports) {
  if (ports.empty()) return comPortItem(kFallbackComPort);
  std::string items;
  for (const std::string& port : ports) {
    if (!items.empty()) items += '\n';
    items += comPortItem(port);
  }
  return items;
}

}  // namespace

std::string buildEquipmentParametersTemplate() {
  return buildEquipmentParametersTemplate([] { return enumerateComPorts(); });
}

std::string buildEquipmentParametersTemplate(const ComPortScan& scan) {
  std::string form(kEquipmentParametersTemplate);
  replaceFirstPlaceholder(&form, kConnectTypeDefaultPlaceholder, kTcpConnectType);
  // The placeholder's own line end stays, so an empty line follows the COM item.
  replaceFirstPlaceholder(&form, kConnectTypeComItemPlaceholder, kComConnectTypeItem);
  replaceFirstPlaceholder(&form, kSerialParametersPlaceholder, kSerialParametersBlock);
  const std::string items = comPortItems(scan());
  const std::vector<std::string> ports = scan();
  const std::string defaultPort =
      ports.empty() ? std::string(kFallbackComPort) : escapeXml(ports.front());
  replaceFirstPlaceholder(&form, kComPortItemsPlaceholder, items);
  replaceFirstPlaceholder(&form, kDefaultComPortPlaceholder, defaultPort);
  return form;
}

}  // namespace zr24_driver
