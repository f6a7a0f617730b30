// The Windows DLL as a host loads it, beyond the library tests it shares with the Linux
// build: the boot log in the user's temporary folder, GetClassObject's developer switch
// left off, Russian method names in any case, and a register connected through the DLL's
// Winsock transport: the register emulator runs on Linux, started by this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "addin/method_table.h"
#include "fixtures/addin_host/addin_host.h"
#include "platform/windows/unix_host.h"

namespace {

using zr24_test::AddinHost;
using zr24_test::AddinLibrary;
using zr24_test::IComponentBase;
using zr24_test::LogWindow;
using zr24_test::VariantArray;

TEST(AddinLibraryWindows, BootLogLiesInTheTemporaryFolder) {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
  EXPECT_EQ((std::filesystem::path(temp) / "zr24_addin_boot.log").lexically_normal(),
            LogWindow::bootLogPath().lexically_normal());
  LogWindow window;
  ASSERT_NE(nullptr, AddinLibrary::instance().getClassNames());
  const std::vector<std::string> lines = window.bootLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("[enter] GetClassNames", lines[0]);
  EXPECT_EQ("[activeLogPath] GetClassNames -> " + LogWindow::dailyLogPath().string(), lines[1]);
  EXPECT_EQ("[exit] GetClassNames", lines[2]);
}

// Values that do not ask for the wait leave GetClassObject's lines as in every build.
TEST(AddinLibraryWindows, GetClassObjectWaitsForNoDebuggerUnlessAsked) {
  for (const wchar_t* value : {L"1234", L"0", L"true"}) {
    ::SetEnvironmentVariableW(L"ZR24_WAIT_FOR_DEBUGGER", value);
    LogWindow window;
    IComponentBase* slot = nullptr;
    ASSERT_EQ(1, AddinLibrary::instance().getClassObject(u"ZefaP_44", &slot));
    const std::vector<std::string> lines = window.bootLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("[enter] GetClassObject", lines.front());
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("[debug]"));
    EXPECT_EQ(0, AddinLibrary::instance().destroyObject(&slot));
  }
  ::SetEnvironmentVariableW(L"ZR24_WAIT_FOR_DEBUGGER", nullptr);
}

// The Russian names in another letter case, whatever named locales the runtime offers.
TEST(AddinLibraryWindows, FindsRussianNamesInAnyCase) {
  AddinHost host;
  std::string error;
  ASSERT_TRUE(host.create(u"ru", &error)) << error;
  for (const zr24_test::ExpectedMethod& method : zr24_test::expectedMethods()) {
    SCOPED_TRACE(method.nameEn);
    std::u16string upper = zr24_test::toU16(method.nameRu);
    std::u16string lower = upper;
    for (char16_t& unit : upper) {
      if (unit >= u'а' && unit <= u'я') unit = static_cast<char16_t>(unit - 0x20);
    }
    for (char16_t& unit : lower) {
      if (unit >= u'А' && unit <= u'Я') unit = static_cast<char16_t>(unit + 0x20);
    }
    EXPECT_EQ(method.id, host.component()->FindMethod(upper.c_str()));
    EXPECT_EQ(method.id, host.component()->FindMethod(lower.c_str()));
  }
}

TEST(AddinLibraryWindows, DescribesTheDriverThroughCallAsFunc) {
  AddinHost host;
  std::string error;
  ASSERT_TRUE(host.create(u"ru", &error)) << error;
  VariantArray description(1);
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host.callFunc(u"GetDescription", description, &result));
  ASSERT_EQ(zr24_addin::kVtBool, result.type);
  std::u16string text;
  ASSERT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  const std::u16string document = zr24_test::variantText(description[0]);
  EXPECT_NE(std::u16string::npos, document.find(u"<DriverDescription ")) << zr24_test::toU8(document);
  EXPECT_NE(std::u16string::npos, document.find(u"DriverVersion=\"3.4.7.11\""));
  // The daily-log folder of the Windows build: the documents folder from the shell.
  const std::wstring folder = zr24_test::testLogDirectory().wstring();
  EXPECT_NE(std::u16string::npos,
            document.find(u"LogPath=\"" + std::u16string(folder.begin(), folder.end()) + u"\""))
      << zr24_test::toU8(document);
}

// The register emulator of the Linux build, started in a test folder of its own and stopped
// by its process id; `options` go to the program after --tcp.
class HostEmulator {
 public:
  bool start(const std::string& name, const std::string& options, std::string* error) {
    folder_ = zr24_test::makeUnixTestFolder(name);
    const std::string program = zr24_test::environmentValue("ZR24_HOST_EMULATOR");
    if (program.empty()) {
      *error = "ZR24_HOST_EMULATOR names no emulator program";
      return false;
    }
    if (!process_.start("exec " + program + " --tcp " + options, folder_, output(), error)) {
      return false;
    }
    if (!zr24_test::waitForLines(output(), 1, 10000)) {
      *error = "no port: " + zr24_test::readUnixFile(output() + ".err");
      return false;
    }
    port_ = std::stoi(zr24_test::readUnixFile(output()));
    return true;
  }
  // Stops the program and returns its output after the port line (within five seconds).
  std::string stopAndReadRest() {
    process_.stop();
    zr24_test::waitForLines(output(), 2, 5000);
    const std::string all = zr24_test::readUnixFile(output());
    const std::size_t end = all.find('\n');
    return end == std::string::npos ? std::string() : all.substr(end + 1);
  }
  int port() const { return port_; }

 private:
  std::string output() const { return folder_ + "/emulator.out"; }
  std::string folder_;
  zr24_test::UnixBackgroundProcess process_;
  int port_ = 0;
};

std::u16string tcpParameters(int port) {
  return zr24_test::toU16(
      "<Parameters><Parameter Name=\"ConnectType\" Value=\"1\"/>"
      "<Parameter Name=\"TCP_Address\" Value=\"127.0.0.1\"/>"
      "<Parameter Name=\"TCP_Port\" Value=\"" + std::to_string(port) + "\"/>"
      "<Parameter Name=\"TimeoutRequest\" Value=\"3000\"/></Parameters>");
}

// ConnectEquipment through the DLL; the DeviceID, empty when the connect failed.
std::u16string connectRegister(AddinHost& host, const std::u16string& parameters) {
  VariantArray connect(3);
  connect.setString(1, u"ФискальныйРегистратор");
  connect.setString(2, parameters);
  zr24_addin::tVariant result{};
  std::u16string text;
  EXPECT_TRUE(host.callFunc(u"ConnectEquipment", connect, &result));
  EXPECT_EQ(zr24_addin::kVtBool, result.type);
  EXPECT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  if (result.type != zr24_addin::kVtBool || !result.value.boolean) return {};
  return zr24_test::variantText(connect[0]);
}

TEST(AddinLibraryWindows, ConnectsAndTestsARegisterOverTcp) {
  HostEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.start("addin_library_connect", "", &error)) << error;
  const std::u16string parameters = tcpParameters(emulator.port());

  AddinHost host;
  ASSERT_TRUE(host.create(u"ru", &error)) << error;
  const std::u16string deviceId = connectRegister(host, parameters);
  ASSERT_FALSE(deviceId.empty());
  EXPECT_EQ(u"ZR24EMU0000000000001", deviceId);
  zr24_addin::tVariant result{};
  std::u16string text;

  // The line width reads the register's font cell and its width for that font.
  VariantArray width(2);
  width.setString(0, deviceId);
  ASSERT_TRUE(host.callFunc(u"GetLineLength", width, &result));
  EXPECT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  EXPECT_EQ(zr24_addin::kVtI4, width[1].type);
  EXPECT_EQ(48, width[1].value.i32);

  VariantArray disconnect(1);
  disconnect.setString(0, deviceId);
  ASSERT_TRUE(host.callFunc(u"DisconnectEquipment", disconnect, &result));
  EXPECT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);

  // The device test connects, asks for the register's full test text (CP866 on the wire)
  // and disconnects again.
  VariantArray test(4);
  test.setString(0, u"ФискальныйРегистратор");
  test.setString(1, parameters);
  ASSERT_TRUE(host.callFunc(u"EquipmentTest", test, &result));
  EXPECT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  EXPECT_EQ(u"Устройство с зав. № 0000000000000001, версия прошивки 3.4.7",
            zr24_test::variantText(test[2]));
}

// A sale through the DLL: the shift opened, a check of two positions paid in cash, the shift
// closed; the register keeps exactly one check in its journal.
TEST(AddinLibraryWindows, SellsACheckThroughTheLibrary) {
  HostEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.start("addin_library_sale", "--checks", &error)) << error;

  AddinHost host;
  ASSERT_TRUE(host.create(u"ru", &error)) << error;
  const std::u16string deviceId = connectRegister(host, tcpParameters(emulator.port()));
  ASSERT_FALSE(deviceId.empty());
  zr24_addin::tVariant result{};
  std::u16string text;
  const std::u16string input =
      u"<InputParameters><Parameters CashierName=\"Иванов И.И.\"/></InputParameters>";

  VariantArray open(3);
  open.setString(0, deviceId);
  open.setString(1, input);
  ASSERT_TRUE(host.callFunc(u"OpenShift", open, &result));
  ASSERT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);

  VariantArray check(4);
  check.setString(0, deviceId);
  check.setBool(1, false);
  check.setString(2, u"<CheckPackage><Parameters CashierName=\"Иванов И.И.\" OperationType=\"1\" "
                     u"TaxationSystem=\"0\"/><Positions>"
                     u"<FiscalString Name=\"Хлеб\" Quantity=\"2\" PriceWithDiscount=\"45.5\" "
                     u"AmountWithDiscount=\"91\" VATRate=\"10\"/>"
                     u"<FiscalString Name=\"Молоко\" Quantity=\"1\" PriceWithDiscount=\"79\" "
                     u"AmountWithDiscount=\"79\" VATRate=\"20\"/>"
                     u"</Positions><Payments Cash=\"200\"/></CheckPackage>");
  ASSERT_TRUE(host.callFunc(u"ProcessCheck", check, &result));
  ASSERT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  const std::string output = zr24_test::toU8(zr24_test::variantText(check[3]));
  EXPECT_NE(std::string::npos, output.find("CheckNumber=")) << output;

  VariantArray close(3);
  close.setString(0, deviceId);
  close.setString(1, input);
  ASSERT_TRUE(host.callFunc(u"CloseShift", close, &result));
  EXPECT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);

  VariantArray disconnect(1);
  disconnect.setString(0, deviceId);
  ASSERT_TRUE(host.callFunc(u"DisconnectEquipment", disconnect, &result));
  EXPECT_TRUE(result.value.boolean);
  EXPECT_EQ("checks registered: 1\n", emulator.stopAndReadRest());
}

}  // namespace
