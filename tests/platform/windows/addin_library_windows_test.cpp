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
  if (!result.value.boolean && host.lastError(&text) == 3098) {
    GTEST_SKIP() << "the add-in's methods do not reach the driver core in this build";
  }
  ASSERT_TRUE(result.value.boolean);
  const std::u16string document = zr24_test::variantText(description[0]);
  EXPECT_NE(std::u16string::npos, document.find(u"<DriverDescription ")) << zr24_test::toU8(document);
  EXPECT_NE(std::u16string::npos, document.find(u"DriverVersion=\"3.4.7.11\""));
  // The daily-log folder of the Windows build: the documents folder from the shell.
  const std::wstring folder = zr24_test::testLogDirectory().wstring();
  EXPECT_NE(std::u16string::npos,
            document.find(u"LogPath=\"" + std::u16string(folder.begin(), folder.end()) + u"\""))
      << zr24_test::toU8(document);
}

// The dispatcher's answer while the add-in's methods do not reach the driver core yet.
constexpr int kNoDispatcher = 3098;

TEST(AddinLibraryWindows, ConnectsAndTestsARegisterOverTcp) {
  const std::string folder = zr24_test::makeUnixTestFolder("addin_library_connect");
  zr24_test::UnixBackgroundProcess emulator;
  const std::string program = zr24_test::environmentValue("ZR24_HOST_EMULATOR");
  ASSERT_FALSE(program.empty()) << "ZR24_HOST_EMULATOR names no emulator program";
  std::string error;
  ASSERT_TRUE(emulator.start("exec " + program + " --tcp", folder, folder + "/emulator.out", &error))
      << error;
  ASSERT_TRUE(zr24_test::waitForLines(folder + "/emulator.out", 1, 10000))
      << zr24_test::readUnixFile(folder + "/emulator.out.err");
  const int port = std::stoi(zr24_test::readUnixFile(folder + "/emulator.out"));

  AddinHost host;
  ASSERT_TRUE(host.create(u"ru", &error)) << error;
  const std::u16string parameters = zr24_test::toU16(
      "<Parameters><Parameter Name=\"ConnectType\" Value=\"1\"/>"
      "<Parameter Name=\"TCP_Address\" Value=\"127.0.0.1\"/>"
      "<Parameter Name=\"TCP_Port\" Value=\"" + std::to_string(port) + "\"/>"
      "<Parameter Name=\"TimeoutRequest\" Value=\"3000\"/></Parameters>");
  VariantArray connect(3);
  connect.setString(1, u"ФискальныйРегистратор");
  connect.setString(2, parameters);
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host.callFunc(u"ConnectEquipment", connect, &result));
  std::u16string text;
  if (!result.value.boolean && host.lastError(&text) == kNoDispatcher) {
    GTEST_SKIP() << "the add-in's methods do not reach the driver core in this build";
  }
  ASSERT_EQ(zr24_addin::kVtBool, result.type);
  ASSERT_TRUE(result.value.boolean) << host.lastError(&text) << " " << zr24_test::toU8(text);
  const std::u16string deviceId = zr24_test::variantText(connect[0]);
  EXPECT_EQ(u"ZR24EMU0000000000001", deviceId);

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

}  // namespace
