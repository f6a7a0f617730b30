// Connecting a register through the test host and the add-in library, against the register
// emulator over loopback TCP and a pty: the DeviceID the register reports, the settings
// checks with their codes, a second connect of a connected register, EquipmentTest with its
// disconnect whatever the test gave, and an OUT parameter lost after the register connected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"
#include "fixtures/register_emulator/register_emulator.h"

namespace {

using zr24_addin::tVariant;
using zr24_emulator::RegisterEmulator;
using zr24_test::AddinHost;
using zr24_test::LogWindow;
using zr24_test::toU16;
using zr24_test::toU8;
using zr24_test::VariantArray;
using zr24_test::variantText;

// The identifier the emulator reports; a successful connect must return exactly this string in its
// DeviceID OUT parameter.
constexpr char kRegisterId[] = "ZR24ADDIN00000000007";
// The command the fault rule in AFailedTestStillDisconnectsAndReportsTheTestsError targets, so the
// register answers the test's request with an error.
constexpr std::uint8_t kEquipmentTestCommand = 0x02;

std::u16string parameters(const std::string& inner) {
  // 1C passes the settings as UTF-16 XML under a <Parameters> root; this builds that from inner
  // Parameter elements.
  return toU16("<Parameters>" + inner + "</Parameters>");
}

using zr24_test::parameter;

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The emulator is started before the host is created, so its port is known when tcpSettings
    // builds the settings.
    ASSERT_TRUE(emulator_.startTcp(&error)) << error;
    emulator_.setRegisterId(kRegisterId);
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }
  std::string tcpSettings(const std::string& extra = "") const {
    // The three keys a TCP connect needs, with the emulator's loopback port; extra is appended
    // after them, so a test can add or repeat keys.
    return parameter("ConnectType", "1") + parameter("TCP_Address", "127.0.0.1") +
           parameter("TCP_Port", std::to_string(emulator_.port())) + extra;
  }
  // ConnectEquipment; *deviceId receives [0] after a success.
  bool connect(const std::u16string& settings, std::u16string* deviceId = nullptr) {
    // Layout: [0] is the DeviceID OUT, [1] the equipment type, [2] the settings. callFunc being
    // true only means the call was dispatched; the returned boolean is the operation's result.
    VariantArray params(3);
    params.setString(1, u"KKT");
    params.setString(2, settings);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"ConnectEquipment", params, &result));
    EXPECT_EQ(zr24_addin::kVtBool, result.type);
    if (deviceId != nullptr) *deviceId = variantText(params[0]);
    // On failure the DeviceID OUT must stay empty, so 1C never sees an identifier for a register
    // that is not connected.
    if (!result.value.boolean) {
      EXPECT_EQ(zr24_addin::kVtEmpty, params[0].type);
    }
    return result.value.boolean;
  }
  bool disconnect(const std::u16string& deviceId) {
    VariantArray params(1);
    params.setString(0, deviceId);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"DisconnectEquipment", params, &result));
    return result.value.boolean;
  }
  // EquipmentTest; the two OUT texts after a success.
  bool equipmentTest(const std::u16string& settings, std::u16string* description,
                     std::u16string* demo) {
    // Layout: [0] the type, [1] the settings, [2] the description OUT, [3] the demo-mode OUT.
    VariantArray params(4);
    params.setString(0, u"KKT");
    params.setString(1, settings);
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"EquipmentTest", params, &result));
    if (description != nullptr) *description = variantText(params[2]);
    if (demo != nullptr) *demo = variantText(params[3]);
    if (!result.value.boolean) {
      // Only the first OUT is checked on failure; EquipmentTestOutsAreWrittenInOrder covers what
      // happens to the second.
      EXPECT_EQ(zr24_addin::kVtEmpty, params[2].type);
    }
    return result.value.boolean;
  }

  RegisterEmulator emulator_;
  AddinHost host_;
};

// The first connect succeeds with no error. Connecting the same register again fails with 3001 and
// the core's Russian-prefixed text, and a disconnect frees the register for a new connect.
TEST_F(ConnectTest, ConnectGivesTheRegistersIdentifierAndASecondConnectIsRefused) {
  LogWindow window;
  std::u16string deviceId;
  ASSERT_TRUE(connect(parameters(tcpSettings()), &deviceId));
  EXPECT_EQ(toU16(kRegisterId), deviceId);
  EXPECT_EQ(0, host_.lastError(nullptr));
  // The facade logs the identifier it connected, one message per connect.
  EXPECT_EQ(std::vector<std::string>{std::string("deviceId=") + kRegisterId},
            window.messages("AddInFacade", "connectEquipment"));

  std::u16string text;
  EXPECT_FALSE(connect(parameters(tcpSettings())));
  EXPECT_EQ(3001, host_.lastError(&text));
  EXPECT_EQ(u"Ошибка ядра драйвера: Device session already exists", text);

  EXPECT_TRUE(disconnect(deviceId));
  EXPECT_EQ(std::vector<std::string>{"ok=true"},
            window.messages("AddInFacade", "disconnectEquipment"));
  EXPECT_TRUE(connect(parameters(tcpSettings())));  // free again
  EXPECT_TRUE(disconnect(deviceId));
}

TEST_F(ConnectTest, SerialConnectReachesTheRegisterOverItsLine) {
  std::string error;
  // The pty is started in addition to the TCP listener; ConnectType 0 sends the connect over the
  // pty path at the given speed.
  ASSERT_TRUE(emulator_.startPty(&error)) << error;
  std::u16string deviceId;
  ASSERT_TRUE(connect(parameters(parameter("ConnectType", "0") +
                                 parameter("Port", emulator_.ptyPath()) +
                                 parameter("Speed", "115200")),
                      &deviceId));
  EXPECT_EQ(toU16(kRegisterId), deviceId);
  int baud = 0;
  int dataBits = 0;
  int parity = -1;
  int stopBits = 0;
  // The emulator reads back the line settings the driver set on the pty; only the baud rate is
  // compared.
  ASSERT_TRUE(emulator_.ptyLineSettings(&baud, &dataBits, &parity, &stopBits));
  EXPECT_EQ(115200, baud);
  EXPECT_TRUE(disconnect(deviceId));
}

TEST_F(ConnectTest, SettingsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string settings;
    int code;
    const char16_t* textEn;
  };
  const std::string port = std::to_string(emulator_.port());
  // The codes rise with the check stage: 1051 for the XML, 1052 for the root, 1053 for
  // ConnectType, 1054–1056 for port and address, and 1057–1060 for the optional keys. Key names
  // are case sensitive, so "connecttype" counts as missing, and a Parameter without a Value counts
  // as missing. An overflowing TCP_Port reads as "not a number". The last three cases pass these
  // checks and are refused by the dispatcher with 2004. For the timeout, 4294968 s × 1000 =
  // 4294968000 ms, which is above 2^32 − 1 = 4294967295.
  const Case cases[] = {
      {"not xml", 1051, u"ConnectEquipment: ConnectionParameters is not a valid XML"},
      {"<Settings/>", 1052, u"ConnectEquipment: ConnectionParameters must have <Parameters> root"},
      {"<Parameters/>", 1053,
       u"ConnectEquipment: missing required parameter ConnectType (0=COM, 1=TCP/IP)"},
      {"<Parameters><Parameter Name=\"ConnectType\"/></Parameters>", 1053,
       u"ConnectEquipment: missing required parameter ConnectType (0=COM, 1=TCP/IP)"},
      {"<Parameters>" + parameter("connecttype", "1") + "</Parameters>", 1053,
       u"ConnectEquipment: missing required parameter ConnectType (0=COM, 1=TCP/IP)"},
      {"<Parameters>" + parameter("ConnectType", "tcp") + "</Parameters>", 1053,
       u"ConnectEquipment: ConnectType must be a number (0=COM, 1=TCP/IP)"},
      {"<Parameters>" + parameter("ConnectType", "2") + "</Parameters>", 1053,
       u"ConnectEquipment: failed to determine connection type (COM/TCP)"},
      {"<Parameters>" + parameter("ConnectType", "0") + "</Parameters>", 1054,
       u"ConnectEquipment: missing COM Port parameter"},
      {"<Parameters>" + parameter("ConnectType", "0") + parameter("Port", "COM3") +
           parameter("Speed", "fast") + "</Parameters>",
       1056, u"ConnectEquipment: Speed must be a number"},
      {"<Parameters>" + parameter("ConnectType", "0") + parameter("Port", "COM3") +
           parameter("Speed", "0") + "</Parameters>",
       1056, u"ConnectEquipment: Speed must be greater than 0"},
      {"<Parameters>" + parameter("ConnectType", "1") + "</Parameters>", 1054,
       u"ConnectEquipment: missing parameter TCP_Address"},
      {"<Parameters>" + parameter("ConnectType", "1") + parameter("TCP_Address", "h") +
           "</Parameters>",
       1055, u"ConnectEquipment: missing parameter TCP_Port"},
      {"<Parameters>" + parameter("ConnectType", "1") + parameter("TCP_Address", "h") +
           parameter("TCP_Port", "x") + "</Parameters>",
       1056, u"ConnectEquipment: TCP_Port must be a number"},
      {"<Parameters>" + parameter("ConnectType", "1") + parameter("TCP_Address", "h") +
           parameter("TCP_Port", "99999999999") + "</Parameters>",
       1056, u"ConnectEquipment: TCP_Port must be a number"},
      {"<Parameters>" + tcpSettings(parameter("TimeoutRequest", "soon")) + "</Parameters>", 1057,
       u"ConnectEquipment: TimeoutRequest must be a number"},
      {"<Parameters>" + tcpSettings(parameter("RetryCount", "many")) + "</Parameters>", 1058,
       u"ConnectEquipment: RetryCount must be a number"},
      {"<Parameters>" + tcpSettings(parameter("RetryCount", "0")) + "</Parameters>", 1059,
       u"ConnectEquipment: RetryCount must be greater than 0"},
      {"<Parameters>" + tcpSettings(parameter("PrintDocOnReceiptPaper", "a")) + "</Parameters>",
       1060, u"ConnectEquipment: PrintDocOnReceiptPaper must be a number 0..2"},
      {"<Parameters>" + tcpSettings(parameter("PrintDocOnReceiptPaper", "-1")) + "</Parameters>",
       1060, u"ConnectEquipment: PrintDocOnReceiptPaper must be 0, 1 or 2"},
      {"<Parameters>" + tcpSettings(parameter("PrintDocOnReceiptPaper", "3")) + "</Parameters>",
       1060, u"ConnectEquipment: PrintDocOnReceiptPaper must be 0, 1 or 2"},
      // Refused by the dispatcher's reader, after the settings passed.
      {"<Parameters>" + parameter("ConnectType", "1") + parameter("TCP_Address", "127.0.0.1") +
           parameter("TCP_Port", "0") + "</Parameters>",
       2004, u"Invalid value for attribute: port"},
      {"<Parameters>" + tcpSettings(parameter("TimeoutRequest", "-1")) + "</Parameters>", 2004,
       u"Invalid value for attribute: timeoutMs"},
      // More seconds than 32 bits hold in milliseconds: refused, not wrapped round.
      {"<Parameters>" + tcpSettings(parameter("TimeoutRequest", "4294968")) + "</Parameters>",
       2004, u"Invalid value for attribute: timeoutMs"},
  };
  // Both the locale and the interface language are switched to English once, before the loop, so
  // every expected text below is the English one.
  host_.component()->SetLocale(u"en");
  host_.component()->SetUserInterfaceLanguageCode(u"en");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_FALSE(connect(toU16(c.settings)));
    std::u16string text;
    EXPECT_EQ(c.code, host_.lastError(&text));
    EXPECT_EQ(c.textEn, text);  // the English text carries no layer prefix
  }
  // None of the refused settings reached the emulator: the checks happen before a connection is
  // opened.
  EXPECT_EQ(0, emulator_.connectionCount());
}

TEST_F(ConnectTest, LenientSettingsStillConnect) {
  // A number followed by letters is read as the number; keys without Value are ignored and
  // the first Parameter with a Value counts; booleans other than "true" and "1" are false.
  const std::string settings =
      "<Parameter Name=\"ConnectType\"/>" + parameter("ConnectType", "1abc") +
      parameter("ConnectType", "7") + parameter("TCP_Address", "127.0.0.1") +
      parameter("TCP_Port", " " + std::to_string(emulator_.port())) +
      parameter("TimeoutRequest", "3") + parameter("SyncDateTime", "True") +
      parameter("UsePacketMode", "yes") + parameter("LogLevel", "loud");
  // An unknown LogLevel does not stop the connect; the facade logs the value it rejected under
  // "Invalid LogLevel value".
  LogWindow window;
  std::u16string deviceId;
  ASSERT_TRUE(connect(parameters(settings), &deviceId));
  EXPECT_EQ(std::vector<std::string>{"value=loud"},
            window.messages("AddInFacade", "Invalid LogLevel value"));
  EXPECT_TRUE(disconnect(deviceId));
}

TEST_F(ConnectTest, EquipmentTestConnectsTestsAndDisconnects) {
  LogWindow window;
  std::u16string description;
  // demo starts as "before", so the empty result shows that the OUT was actually written.
  std::u16string demo = u"before";
  ASSERT_TRUE(equipmentTest(parameters(tcpSettings()), &description, &demo));
  EXPECT_EQ(u"Устройство с зав. № 0000000000000001, версия прошивки 3.4.7", description);
  EXPECT_EQ(u"", demo);
  EXPECT_EQ(0, host_.lastError(nullptr));
  // The facade logs one ok=true for the whole test.
  EXPECT_EQ(std::vector<std::string>{"ok=true"}, window.messages("AddInFacade", "equipmentTest"));
  // Disconnected again: the same register connects afresh.
  std::u16string deviceId;
  ASSERT_TRUE(connect(parameters(tcpSettings()), &deviceId));
  EXPECT_TRUE(disconnect(deviceId));
}

TEST_F(ConnectTest, AFailedTestStillDisconnectsAndReportsTheTestsError) {
  zr24_emulator::FaultRule fault;
  fault.command = kEquipmentTestCommand;
  // The rule makes the register answer the test's command with error code "02" instead of running
  // it.
  fault.times = 0;
  fault.errorCode = "02";
  emulator_.addFault(fault);
  EXPECT_FALSE(equipmentTest(parameters(tcpSettings()), nullptr, nullptr));
  std::u16string text;
  // A failed test reports 3006 with the core's prefix, and the register is still disconnected
  // afterwards.
  EXPECT_EQ(3006, host_.lastError(&text));
  EXPECT_EQ(0u, text.find(u"Ошибка ядра драйвера: "));
  emulator_.clearFaults();
  std::u16string deviceId;
  ASSERT_TRUE(connect(parameters(tcpSettings()), &deviceId));  // no session was left behind
  EXPECT_TRUE(disconnect(deviceId));

  // A register this component holds already: the connect inside the test is refused.
  ASSERT_TRUE(connect(parameters(tcpSettings()), &deviceId));
  // Inside EquipmentTest the connect meets the session already held by this component and fails
  // with 3001, the same code as a plain second connect.
  EXPECT_FALSE(equipmentTest(parameters(tcpSettings()), nullptr, nullptr));
  EXPECT_EQ(3001, host_.lastError(nullptr));
  EXPECT_TRUE(disconnect(deviceId));
}

// The register connected although 1C is told the call failed: the log says so.
TEST_F(ConnectTest, ALostDeviceIdIsLoggedWithTheIdentifier) {
  LogWindow window;
  VariantArray params(3);
  params.setString(1, u"KKT");
  params.setString(2, parameters(tcpSettings()));
  // Refusing one allocation makes writing the DeviceID OUT fail after the register has already
  // connected.
  host_.memory.refuseAllocation(1);
  tVariant result{};
  EXPECT_TRUE(host_.callFunc(u"ConnectEquipment", params, &result));
  host_.memory.refuseAllocation(0);
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(zr24_addin::kVtEmpty, params[0].type);
  // The failure is 1013. The daily log keeps the identifier so the held session can be found, and
  // the disconnect below releases it by that identifier.
  EXPECT_EQ(1013, host_.lastError(nullptr));
  const auto lines = window.dailyLines("Zr24AddInComponent", "ConnectEquipment");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(std::string("deviceId=") + kRegisterId +
                " the device operation completed, but its OUT parameter could not be written",
            lines[0].message);
  EXPECT_TRUE(disconnect(toU16(kRegisterId)));
}

TEST_F(ConnectTest, EquipmentTestOutsAreWrittenInOrder) {
  VariantArray params(4);
  params.setString(0, u"KKT");
  params.setString(1, parameters(tcpSettings()));
  // [3] starts as an integer so that it can be seen whether anything was written into it.
  params.setInt(3, 5);
  host_.memory.refuseAllocation(1);
  tVariant result{};
  EXPECT_TRUE(host_.callFunc(u"EquipmentTest", params, &result));
  host_.memory.refuseAllocation(0);
  EXPECT_FALSE(result.value.boolean);
  // The first OUT, the description, could not be written, which gives 1015. The demo OUT still
  // holds its integer, so writing stops at the first failed OUT.
  EXPECT_EQ(1015, host_.lastError(nullptr));
  EXPECT_EQ(zr24_addin::kVtI4, params[3].type);  // the second OUT not tried
}

}  // namespace
