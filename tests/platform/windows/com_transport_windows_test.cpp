// ComTransport over the Win32 communications API under wine, on a pseudo-terminal pair made
// with socat: each end is mapped as a COM port of the test prefix (dosdevices/comN links to
// the pty), so the transport on one end talks to a second transport on the other. stty on
// the Linux side judges the line settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fixtures/failure_record/failure_record_expectations.h"
#include "platform/windows/unix_host.h"
#include "transport/com_transport.h"

namespace zr24_transport {
namespace {

using zr24_test::expectRecorded;

constexpr const char* kPortA = "COM21";
constexpr const char* kPortB = "COM22";

class ComTransportWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::string(zr24_test::makeUnixTestFolder("com_transport_windows"));
    socat_ = new zr24_test::UnixBackgroundProcess();
    std::string error;
    ASSERT_TRUE(socat_->start("exec socat pty,raw,echo=0,link=a pty,raw,echo=0,link=b", *folder_,
                              *folder_ + "/socat.out", &error))
        << error;
    const std::string bothLinks = "cd " + *folder_ + " && test -e a && test -e b";
    for (int i = 0; i < 100 && zr24_test::runUnixCommand(bothLinks) != 0; ++i) ::Sleep(50);
    // The prefix's device links are read when a port is opened, so a link made now counts.
    ASSERT_EQ(0, zr24_test::runUnixCommand(
                     "cd " + *folder_ + " && ln -sfn \"$(readlink -f a)\" \"$WINEPREFIX/dosdevices/com21\" && "
                     "ln -sfn \"$(readlink -f b)\" \"$WINEPREFIX/dosdevices/com22\""));
  }
  static void TearDownTestSuite() {
    zr24_test::runUnixCommand("rm -f \"$WINEPREFIX/dosdevices/com21\" \"$WINEPREFIX/dosdevices/com22\"");
    delete socat_;
    delete folder_;
  }

  // The line settings of end A as stty reports them.
  static std::string sttyOfA() {
    const std::string out = *folder_ + "/stty.txt";
    zr24_test::runUnixCommand("stty -a -F \"$(readlink -f " + *folder_ + "/a)\" >" + out);
    return zr24_test::readUnixFile(out);
  }

  static std::string* folder_;
  static zr24_test::UnixBackgroundProcess* socat_;
  std::string error_;
};

std::string* ComTransportWindows::folder_ = nullptr;
zr24_test::UnixBackgroundProcess* ComTransportWindows::socat_ = nullptr;

// True when stty lists the setting as a word of its own ("cs7", "-parodd").
bool hasSetting(const std::string& settings, const std::string& word) {
  std::size_t at = settings.find(word);
  while (at != std::string::npos) {
    const bool startsWord = at == 0 || settings[at - 1] == ' ' || settings[at - 1] == '\n';
    const std::size_t end = at + word.size();
    const bool endsWord = end == settings.size() || settings[end] == ' ' || settings[end] == '\n';
    if (startsWord && endsWord) return true;
    at = settings.find(word, at + 1);
  }
  return false;
}

std::string receiveCount(ComTransport& transport, std::size_t count, std::string* error) {
  std::string received;
  std::uint8_t byte = 0;
  while (received.size() < count && transport.receiveByte(&byte, error)) {
    received += static_cast<char>(byte);
  }
  return received;
}

TEST_F(ComTransportWindows, CarriesEveryByteValueBothWays) {
  ComTransport a;
  ComTransport b;
  ASSERT_TRUE(a.connect(kPortA, 57600, 1000, &error_)) << error_;
  ASSERT_TRUE(b.connect(kPortB, 57600, 1000, &error_)) << error_;
  EXPECT_TRUE(a.isConnected());
  std::string frame;
  for (int value = 0; value < 256; ++value) frame += static_cast<char>(value);
  ASSERT_TRUE(a.sendBytes(frame, &error_)) << error_;
  EXPECT_EQ(frame, receiveCount(b, frame.size(), &error_)) << error_;
  ASSERT_TRUE(b.sendBytes("\x06\x02reply\r\n\x03", &error_)) << error_;
  EXPECT_EQ("\x06\x02reply\r\n\x03", receiveCount(a, 10, &error_)) << error_;
}

TEST_F(ComTransportWindows, RefusesWhatCannotBeOpened) {
  ComTransport transport;
  const std::string name = "COM99";
  EXPECT_FALSE(transport.connect(name, 57600, 100, &error_));
  const std::string prefix = "Не удалось открыть COM-порт COM99 (CreateFileA: ";
  EXPECT_EQ(prefix, error_.substr(0, prefix.size()));
  EXPECT_EQ(')', error_.back());
  // The system's code is both in the text and in the record.
  const Failure opened = expectRecorded(transport, FailureKind::kLinkLost, -1, error_);
  EXPECT_NE(0, opened.systemError);
  EXPECT_NE(std::string::npos, error_.find(": " + std::to_string(opened.systemError) + ")"));
  EXPECT_FALSE(transport.isConnected());
  EXPECT_FALSE(transport.reconnect(&error_));
  EXPECT_EQ("Переподключение COM недоступно: отсутствуют параметры порта", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);

  SerialConnectionParameters parameters;
  EXPECT_FALSE(transport.connectSerial(parameters, &error_));
  EXPECT_EQ("Не указан COM-порт", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);
  parameters.portName = kPortA;
  parameters.baudRate = 0;
  EXPECT_FALSE(transport.connectSerial(parameters, &error_));
  EXPECT_EQ("Скорость COM-порта должна быть больше нуля", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);

  std::uint8_t byte = 0;
  EXPECT_TRUE(transport.sendBytes("", &error_));
  EXPECT_FALSE(transport.sendBytes("x", &error_));
  EXPECT_EQ("COM-порт не подключен", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);
  transport.clearFailure();
  EXPECT_FALSE(transport.receiveByte(&byte, &error_));
  EXPECT_EQ("COM-порт не подключен", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);
  transport.clearFailure();
  EXPECT_FALSE(transport.receiveByte(nullptr, &error_));
  EXPECT_EQ("Внутренняя ошибка: буфер байта не передан", error_);
  expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);
  EXPECT_EQ(0, transport.availableReceiveBytes());
  EXPECT_TRUE(transport.drainReceiveBuffer(0, &error_));
}

// Only a bare device name is opened, through the device namespace: a path, a drive or a
// name that already carries a device prefix is refused with one text, before anything is
// opened, even when it would lead to a real port.
TEST_F(ComTransportWindows, RefusesEveryNameButABareDeviceName) {
  ComTransport transport;
  const std::string names[] = {
      "\\\\.\\COM21", "\\\\?\\COM21", "C:\\windows\\win.ini", "C:\\windows", "C:",
      "Z:\\dev\\null", "/dev/null", "COM21/", "..\\COM21", std::string("COM21\0x", 7),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(transport.connect(name, 57600, 100, &error_));
    EXPECT_EQ("Не удалось открыть COM-порт " + name + " (недопустимое имя COM-порта)", error_);
    expectRecorded(transport, FailureKind::kRefusedBeforeSending, -1, error_);
    EXPECT_FALSE(transport.isConnected());
  }
  // Nothing was left open: the port opens at once with its bare name.
  ASSERT_TRUE(transport.connect(kPortA, 57600, 100, &error_)) << error_;
}

TEST_F(ComTransportWindows, ReadTimeOutAndTheOverrideThatLiftsIt) {
  ComTransport a;
  ComTransport b;
  ASSERT_TRUE(a.connect(kPortA, 57600, 200, &error_)) << error_;
  ASSERT_TRUE(b.connect(kPortB, 57600, 200, &error_)) << error_;
  std::uint8_t byte = 0;
  EXPECT_FALSE(a.receiveByte(&byte, &error_));
  EXPECT_EQ("COM read timeout", error_);
  expectRecorded(a, FailureKind::kTimedOut, -1, error_);

  // Without a limit the read waits for a byte sent long after the 200 ms.
  a.setIoTimeoutOverrideMs(0);
  std::thread late([&b] {
    ::Sleep(700);
    std::string ignored;
    b.sendBytes("Z", &ignored);
  });
  const bool received = a.receiveByte(&byte, &error_);
  late.join();
  ASSERT_TRUE(received) << error_;
  EXPECT_EQ('Z', byte);

  a.clearIoTimeoutOverride();
  EXPECT_FALSE(a.receiveByte(&byte, &error_));
  EXPECT_EQ("COM read timeout", error_);
  // After a reconnect the stored time-outs hold again.
  ASSERT_TRUE(a.reconnect(&error_)) << error_;
  EXPECT_FALSE(a.receiveByte(&byte, &error_));
  EXPECT_EQ("COM read timeout", error_);
}

TEST_F(ComTransportWindows, DrainDiscardsWhatWaits) {
  ComTransport a;
  ComTransport b;
  ASSERT_TRUE(a.connect(kPortA, 57600, 200, &error_)) << error_;
  ASSERT_TRUE(b.connect(kPortB, 57600, 200, &error_)) << error_;
  ASSERT_TRUE(b.sendBytes("abcdef", &error_)) << error_;
  for (int i = 0; i < 200 && a.availableReceiveBytes() < 6; ++i) ::Sleep(10);
  EXPECT_EQ(6, a.availableReceiveBytes());
  EXPECT_TRUE(a.drainReceiveBuffer(0, &error_)) << error_;
  EXPECT_EQ(0, a.availableReceiveBytes());
  std::uint8_t byte = 0;
  EXPECT_FALSE(a.receiveByte(&byte, &error_));
  EXPECT_EQ("COM read timeout", error_);
}

// Speed, stop bits and flow control are judged on the terminal. The character size and
// the parity are not: the Linux pty driver keeps every pty at cs8 without parity, whatever
// is asked of it.
TEST_F(ComTransportWindows, LineSettingsReachTheTerminal) {
  ComTransport a;
  SerialConnectionParameters parameters;
  parameters.portName = kPortA;
  parameters.baudRate = 19200;
  parameters.dataBits = 7;
  parameters.parity = 2;
  parameters.stopBits = 2;
  ASSERT_TRUE(a.connectSerial(parameters, &error_)) << error_;
  std::string settings = sttyOfA();
  EXPECT_NE(std::string::npos, settings.find("speed 19200 baud")) << settings;
  for (const char* flag : {"cstopb", "-crtscts", "-ixon", "-ixoff"}) {
    EXPECT_TRUE(hasSetting(settings, flag)) << flag << "\n" << settings;
  }

  parameters.baudRate = 9600;
  parameters.dataBits = 8;
  parameters.parity = 1;
  parameters.stopBits = 1;
  ASSERT_TRUE(a.connectSerial(parameters, &error_)) << error_;
  settings = sttyOfA();
  EXPECT_NE(std::string::npos, settings.find("speed 9600 baud")) << settings;
  for (const char* flag : {"-cstopb", "-crtscts"}) {
    EXPECT_TRUE(hasSetting(settings, flag)) << flag << "\n" << settings;
  }

  ASSERT_TRUE(a.connect(kPortA, 0, 100, &error_)) << error_;  // 57600 8N1
  settings = sttyOfA();
  EXPECT_NE(std::string::npos, settings.find("speed 57600 baud")) << settings;
  for (const char* flag : {"cs8", "-parenb", "-cstopb"}) {
    EXPECT_TRUE(hasSetting(settings, flag)) << flag << "\n" << settings;
  }
  EXPECT_TRUE(a.disconnect(&error_));
  EXPECT_FALSE(a.reconnect(&error_));
  EXPECT_EQ("Переподключение COM недоступно: отсутствуют параметры порта", error_);
}

}  // namespace
}  // namespace zr24_transport
