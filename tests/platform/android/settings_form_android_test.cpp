// The Android settings form: the shared template with TCP/IP as the only connection type
// and no serial parameters, judged against the Linux form's golden file from which the
// serial choice and the serial block are cut by hand. The form hides the serial choice but
// does not forbid it: the Android build still makes and drives a serial transport.
#include "driver/settings_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/transport_factory.h"
#include "fixtures/pty_pair/pty_pair.h"

namespace {

std::string readSourceFile(const std::string& relative) {
  const char* root = std::getenv("ZR24_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Linux form without serial ports, minus what only a build with serial ports adds:
// the COM item (its line end with it) and the Port and Speed parameters (the placeholder's
// line stays, empty).
std::string linuxFormWithoutSerial() {
  std::string form = readSourceFile("tests/driver/data/settings_form_no_ports.xml");
  const std::string comItem = "<Item Value=\"0\">COM</Item>\n";
  const std::size_t item = form.find(comItem);
  if (item != std::string::npos) form.erase(item, comItem.size());
  const std::size_t port = form.find("<Parameter Name=\"Port\"");
  const std::size_t speed = form.find("<Parameter Name=\"Speed\"");
  const std::string close = "</Parameter>";
  const std::size_t end = form.find(close, speed);
  if (port != std::string::npos && end != std::string::npos) {
    form.erase(port, end + close.size() - port);
  }
  return form;
}

TEST(AndroidSettingsForm, IsTheSharedTemplateWithTcpOnly) {
  const std::string expected = linuxFormWithoutSerial();
  ASSERT_NE(std::string::npos, expected.find("<Settings>")) << "golden file not found";
  EXPECT_EQ(expected, zr24_driver::buildEquipmentParametersTemplate());
}

TEST(AndroidSettingsForm, OffersNoSerialConnection) {
  const std::string form = zr24_driver::buildEquipmentParametersTemplate();
  // The template's 8245 bytes less the three placeholders (29, 30 and 26 bytes) plus "1".
  EXPECT_EQ(8161u, form.size());
  EXPECT_EQ(std::string::npos, form.find("__ZR24"));
  EXPECT_EQ(std::string::npos, form.find("<Item Value=\"0\">COM</Item>"));
  EXPECT_EQ(std::string::npos, form.find("Name=\"Port\""));
  EXPECT_EQ(std::string::npos, form.find("Name=\"Speed\""));
  EXPECT_NE(std::string::npos, form.find("<Item Value=\"1\">TCP/IP</Item>"));
  EXPECT_NE(std::string::npos, form.find("Name=\"TCP_Address\""));
  EXPECT_NE(std::string::npos, form.find("DefaultValue=\"127.0.0.1\""));
  EXPECT_NE(std::string::npos, form.find("DefaultValue=\"50003\""));
  const std::size_t connectType = form.find("<Parameter Name=\"ConnectType\"");
  ASSERT_NE(std::string::npos, connectType);
  const std::string line = form.substr(connectType, form.find('\n', connectType) - connectType);
  EXPECT_NE(std::string::npos, line.find("DefaultValue=\"1\"")) << line;
}

TEST(AndroidSettingsForm, SerialConnectionStillReachesTheSerialTransport) {
  zr24_test::PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  const auto transport = zr24_driver::DefaultTransportFactory().create("com");
  ASSERT_NE(nullptr, transport);
  zr24_transport::SerialConnectionParameters parameters;
  parameters.portName = pty.slavePath();
  parameters.ioTimeoutMs = 500;
  ASSERT_TRUE(transport->connectSerial(parameters, &error)) << error;
  ASSERT_TRUE(transport->sendBytes("\x05", &error)) << error;
  std::string received;
  ASSERT_TRUE(pty.readFromMaster(1, 1000, &received, &error)) << error;
  EXPECT_EQ("\x05", received);
  transport->disconnect(&error);
}

}  // namespace
