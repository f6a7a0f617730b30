// The fill of the settings form in the Android build, which offers TCP/IP only: the
// connection type defaults to TCP/IP, the COM choice and the serial parameters are left
// out. The emptied placeholders leave their lines empty. The form only hides the serial
// choice: connection parameters that ask for a serial port still reach the serial
// transport.
#include "driver/settings_form.h"

#include <string>

#include "driver/settings_form_template.h"

namespace zr24_driver {

std::string buildEquipmentParametersTemplate() {
  std::string form(kEquipmentParametersTemplate);
  replaceFirstPlaceholder(&form, kConnectTypeDefaultPlaceholder, kTcpConnectType);
  replaceFirstPlaceholder(&form, kConnectTypeComItemPlaceholder, "");
  replaceFirstPlaceholder(&form, kSerialParametersPlaceholder, "");
  return form;
}

}  // namespace zr24_driver
