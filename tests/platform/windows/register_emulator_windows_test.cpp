// The protocol engine over the Windows transports against the register emulator, a Linux
// program started through wine: over loopback TCP, and over its pseudo-terminal mapped as
// a COM port of the test prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/unix_host.h"
#include "protocol/zr24_protocol.h"
#include "transport/com_transport.h"
#include "transport/tcp_transport.h"

namespace zr24_protocol {
namespace {

// Must match the com23 link that SetUpTestSuite puts in the prefix's dosdevices folder, which
// points at the emulator's pty.
constexpr const char* kEmulatorPort = "COM23";
constexpr const char* kFullTestText = "Устройство с зав. № 0000000000000001, версия прошивки 3.4.7";

class RegisterEmulatorWindows : public ::testing::Test {
 protected:
  // Starts one emulator for the whole suite. It prints its TCP port on the first line and its pty
  // path on the second. The wait covers both lines for up to 10 s and shows the emulator's error
  // output if they never come. The statics are raw pointers, made here and freed in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new std::string(zr24_test::makeUnixTestFolder("register_emulator_windows"));
    emulator_ = new zr24_test::UnixBackgroundProcess();
    const std::string program = zr24_test::environmentValue("ZR24_HOST_EMULATOR");
    ASSERT_FALSE(program.empty()) << "ZR24_HOST_EMULATOR names no emulator program";
    std::string error;
    // The script's exec makes the recorded process id the emulator's own, so stop() ends the
    // emulator itself.
    ASSERT_TRUE(emulator_->start("exec " + program + " --tcp --pty", *folder_,
                                 *folder_ + "/emulator.out", &error))
        << error;
    ASSERT_TRUE(zr24_test::waitForLines(*folder_ + "/emulator.out", 2, 10000))
        << zr24_test::readUnixFile(*folder_ + "/emulator.out.err");
    const std::string out = zr24_test::readUnixFile(*folder_ + "/emulator.out");
    port_ = std::stoi(out.substr(0, out.find('\n')));
    // The text between the first and second newline: for "40123\n/dev/pts/5\n" the first newline
    // is at 5 and the second at 16, giving 16 - 5 - 1 = 10 characters, "/dev/pts/5".
    const std::string ptyPath = out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) -
                                                                   out.find('\n') - 1);
    ASSERT_EQ(0, zr24_test::runUnixCommand("ln -sfn " + ptyPath +
                                           " \"$WINEPREFIX/dosdevices/com23\""));
  }
  // The link goes first; deleting emulator_ then runs stop() through its destructor, which sends
  // TERM to the recorded id.
  static void TearDownTestSuite() {
    zr24_test::runUnixCommand("rm -f \"$WINEPREFIX/dosdevices/com23\"");
    delete emulator_;
    delete folder_;
  }

  static std::string* folder_;
  static zr24_test::UnixBackgroundProcess* emulator_;
  static int port_;
  Zr24Protocol protocol_;
  std::string error_;
};

std::string* RegisterEmulatorWindows::folder_ = nullptr;
zr24_test::UnixBackgroundProcess* RegisterEmulatorWindows::emulator_ = nullptr;
int RegisterEmulatorWindows::port_ = 0;

// The same status and full-test exchange for either transport; its ASSERTs end only this helper,
// not the calling test.
void expectStatusAndFullTest(const Zr24Protocol& protocol, zr24_transport::ITransport& transport) {
  std::string error;
  int fatal = -1;
  int current = -1;
  int document = -1;
  ASSERT_TRUE(protocol.getStatusFlags(transport, &fatal, &current, &document, &error, 3)) << error;
  EXPECT_EQ(0, fatal);
  std::string text;
  ASSERT_TRUE(protocol.runEquipmentTest(transport, true, &text, &error, 3)) << error;
  EXPECT_EQ(kFullTestText, text);
}

TEST_F(RegisterEmulatorWindows, AnswersOverLoopbackTcp) {
  zr24_transport::TcpTransport transport;
  ASSERT_TRUE(transport.connect("127.0.0.1", port_, 2000, &error_)) << error_;
  expectStatusAndFullTest(protocol_, transport);
  EXPECT_TRUE(transport.disconnect(&error_));
}

TEST_F(RegisterEmulatorWindows, AnswersOverItsPtyMappedAsAComPort) {
  zr24_transport::ComTransport transport;
  ASSERT_TRUE(transport.connect(kEmulatorPort, 57600, 2000, &error_)) << error_;
  expectStatusAndFullTest(protocol_, transport);
  EXPECT_TRUE(transport.disconnect(&error_));
}

}  // namespace
}  // namespace zr24_protocol
