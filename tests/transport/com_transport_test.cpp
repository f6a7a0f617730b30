/*
 * Tests ComTransport against a pseudo-terminal pair: the transport opens the slave path as its
 * serial port, and the test plays the device through the master end. The checks cover the termios
 * settings the transport applies, raw transfer of every byte value and draining. They also cover
 * which of the override, read and I/O time-outs governs a receive, refusal of bad settings and of
 * any name that is not a character device under /dev, reconnects from stored settings, a hung-up
 * line and descriptor cleanup. Each failure is checked by its returned text and by the failure
 * record that expectRecorded inspects. Open descriptors are counted so that a refused or closed
 * connection is shown to leave nothing open.
 */
#include "transport/com_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/failure_record/failure_record_expectations.h"
#include "fixtures/pty_pair/pty_pair.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "fixtures/test_main/process_locale.h"
#include "transport/open_descriptors.h"

namespace zr24_transport {
namespace {

using zr24_test::expectRecorded;

using zr24_test::PtyPair;
namespace fs = std::filesystem;

// The delayed byte comes well after the short time-outs of a test and well before 3000 ms.
constexpr int kByteDelayMs = 400;

// The line settings as the terminal reports them, read through a second slave descriptor.
termios readLineSettings(const std::string& slavePath) {
  // Terminal settings belong to the device, not to one descriptor, so a second descriptor sees
  // what the transport applied. O_NOCTTY keeps the terminal from becoming the test's controlling
  // terminal.
  termios settings{};
  const int descriptor = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(descriptor, 0);
  EXPECT_EQ(0, ::tcgetattr(descriptor, &settings));
  ::close(descriptor);
  return settings;
}

// Only the port and a 1000 ms I/O time-out are set; every other setting keeps the defaults of
// SerialConnectionParameters.
SerialConnectionParameters lineParameters(const std::string& portName) {
  SerialConnectionParameters parameters;
  parameters.portName = portName;
  parameters.ioTimeoutMs = 1000;
  return parameters;
}

// Stops at the first failed receive, so a short result means a time-out or an error whose text is
// left in error.
std::string receiveBytes(ComTransport& transport, std::size_t count, std::string* error) {
  std::string bytes;
  std::uint8_t byte = 0;
  while (bytes.size() < count && transport.receiveByte(&byte, error)) {
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

class ComTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.open(&error_)) << error_; }

  PtyPair pty_;
  ComTransport transport_;
  std::string error_;
};

TEST_F(ComTransportTest, ConnectOpensARawLineAt57600Eight1None) {
  // A speed argument of 0 still yields 57600, as the checks below show.
  ASSERT_TRUE(transport_.connect(pty_.slavePath(), 0, 500, &error_)) << error_;
  EXPECT_TRUE(transport_.isConnected());
  const termios settings = readLineSettings(pty_.slavePath());
  EXPECT_EQ(B57600, ::cfgetispeed(&settings));
  EXPECT_EQ(B57600, ::cfgetospeed(&settings));
  EXPECT_EQ(static_cast<tcflag_t>(CS8), settings.c_cflag & CSIZE);
  EXPECT_EQ(0u, settings.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS));
  EXPECT_EQ(static_cast<tcflag_t>(CREAD | CLOCAL), settings.c_cflag & (CREAD | CLOCAL));
  EXPECT_EQ(0u, settings.c_iflag & (INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF));
  EXPECT_EQ(0u, settings.c_lflag & (ISIG | ICANON | ECHO | ECHOE));
  EXPECT_EQ(0u, settings.c_oflag & OPOST);
  // VMIN and VTIME of 0 make a read return at once with whatever is there, so any waiting for a
  // byte is the transport's own time-out.
  EXPECT_EQ(0, settings.c_cc[VMIN]);
  EXPECT_EQ(0, settings.c_cc[VTIME]);
}

// A pseudo-terminal keeps the speed, the stop bits and the odd-parity flag as set, but
// forces 8 data bits and clears parity enable whatever it is given; only what it keeps is
// checked here. The unsupported sizes are refused before anything is applied (see below).
TEST_F(ComTransportTest, AppliesSpeedParityAndStopBits) {
  struct Case {
    int baudRate;
    speed_t speed;
    int dataBits;
    int parity;
    tcflag_t oddFlag;
    int stopBits;
    tcflag_t stopFlag;
  };
  // Only parity 1 sets PARODD, and only two stop bits set CSTOPB. The data bits 5, 6 and 7 vary
  // only to show that connectSerial accepts them.
  const Case cases[] = {
      {9600, B9600, 7, 1, PARODD, 2, CSTOPB},
      {19200, B19200, 6, 2, 0, 0, 0},
      {38400, B38400, 5, 3, 0, 1, 0},
      {115200, B115200, 8, 0, 0, 2, CSTOPB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baudRate);
    SerialConnectionParameters parameters = lineParameters(pty_.slavePath());
    parameters.baudRate = c.baudRate;
    parameters.dataBits = c.dataBits;
    parameters.parity = c.parity;
    parameters.stopBits = c.stopBits;
    // The same transport is connected again on each pass while already open, and the new settings
    // must take effect.
    ASSERT_TRUE(transport_.connectSerial(parameters, &error_)) << error_;
    const termios settings = readLineSettings(pty_.slavePath());
    EXPECT_EQ(c.speed, ::cfgetispeed(&settings));
    EXPECT_EQ(c.speed, ::cfgetospeed(&settings));
    EXPECT_EQ(c.oddFlag, settings.c_cflag & PARODD);
    EXPECT_EQ(c.stopFlag, settings.c_cflag & CSTOPB);
  }
}

TEST_F(ComTransportTest, CarriesEveryByteValueBothWays) {
  ASSERT_TRUE(transport_.connectSerial(lineParameters(pty_.slavePath()), &error_)) << error_;
  std::string bytes;
  // All 256 byte values must pass unchanged both ways, including CR, LF and the flow-control
  // characters, which the raw settings leave untranslated.
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));

  ASSERT_TRUE(transport_.sendBytes(bytes, &error_)) << error_;
  std::string received;
  ASSERT_TRUE(pty_.readFromMaster(256, 2000, &received, &error_)) << error_;
  EXPECT_EQ(bytes, received);

  ASSERT_TRUE(pty_.writeToMaster(bytes, &error_)) << error_;
  EXPECT_EQ(bytes, receiveBytes(transport_, 256, &error_)) << error_;
  // Nothing beyond the 256 bytes may be left waiting, so no byte was doubled or added.
  EXPECT_EQ(0, transport_.availableReceiveBytes());
}

TEST_F(ComTransportTest, DrainDiscardsWaitingBytes) {
  ASSERT_TRUE(transport_.connectSerial(lineParameters(pty_.slavePath()), &error_)) << error_;
  ASSERT_TRUE(pty_.writeToMaster("stale", &error_)) << error_;
  // Polls up to 400 times at 5 ms, two seconds in all, until the five bytes reach the slave side.
  for (int i = 0; i < 400 && transport_.availableReceiveBytes() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(5, transport_.availableReceiveBytes());
  EXPECT_TRUE(transport_.drainReceiveBuffer(0, &error_)) << error_;
  EXPECT_EQ(0, transport_.availableReceiveBytes());
  ASSERT_TRUE(pty_.writeToMaster("F", &error_)) << error_;
  // A byte written after the drain still arrives, so draining discards only what was already
  // waiting.
  EXPECT_EQ("F", receiveBytes(transport_, 1, &error_)) << error_;
}

TEST_F(ComTransportTest, ReceiveTimeOutFollowsOverrideThenReadThenIoTimeOut) {
  struct Case {
    const char* name;
    int overrideMs;  // -1: none
    int readTimeoutMs;
    int ioTimeoutMs;
    bool byteArrives;
  };
  // The byte comes 400 ms late, so the governing time-out decides the outcome. An override wins
  // when set, with 0 meaning no limit; otherwise a positive read time-out applies, then a positive
  // I/O time-out, then 3000 ms. Read 100 over I/O 5000 therefore fails, while both at 0 wait 3000
  // ms and get the byte.
  const Case cases[] = {
      {"read time-out wins over I/O", -1, 100, 5000, false},
      {"read 0 falls back to I/O", -1, 0, 100, false},
      {"both 0 fall back to 3000 ms", -1, 0, 0, true},
      {"override 0 waits without limit", 0, 100, 100, true},
      {"positive override", 5000, 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialConnectionParameters parameters = lineParameters(pty_.slavePath());
    parameters.readTimeoutMs = c.readTimeoutMs;
    parameters.ioTimeoutMs = c.ioTimeoutMs;
    ASSERT_TRUE(transport_.connectSerial(parameters, &error_)) << error_;
    // One transport serves every case, so a case without an override must clear whatever an
    // earlier case set.
    if (c.overrideMs >= 0) {
      transport_.setIoTimeoutOverrideMs(c.overrideMs);
    } else {
      transport_.clearIoTimeoutOverride();
    }
    std::thread writer([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kByteDelayMs));
      std::string ignored;
      pty_.writeToMaster("B", &ignored);
    });
    std::uint8_t byte = 0;
    const bool received = transport_.receiveByte(&byte, &error_);
    // Joined before any check so that the writer thread ends in every case, also when the receive
    // has already failed.
    writer.join();
    EXPECT_EQ(c.byteArrives, received) << error_;
    if (!received) {
      EXPECT_EQ("Serial read timeout", error_);
      expectRecorded(transport_, FailureKind::kTimedOut, -1, error_);
    }
  }
}

TEST_F(ComTransportTest, RejectsBadSettingsAndLeavesThePortClosed) {
  const int before = zr24_test::countOpenDescriptors();
  struct Case {
    const char* name;
    std::string portName;
    int baudRate;
    int dataBits;
    std::string error;
  };
  // A missing device gives the same text as any other name that is not a character device under
  // /dev.
  const Case cases[] = {
      {"no port", "", 57600, 8, "Не указан COM-порт"},
      {"negative speed", pty_.slavePath(), -1, 8, "Скорость COM-порта должна быть больше нуля"},
      {"unsupported speed", pty_.slavePath(), 4800, 8, "Неподдерживаемая скорость serial-порта: 4800"},
      {"nine data bits", pty_.slavePath(), 57600, 9,
       "Неподдерживаемое количество бит данных serial-порта: 9"},
      {"missing device", "/dev/zr24-no-such-port", 57600, 8,
       "Не удалось открыть serial-порт /dev/zr24-no-such-port (не символьное устройство в /dev)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A working connection first: a failed connect must close it and forget it.
    ASSERT_TRUE(transport_.connectSerial(lineParameters(pty_.slavePath()), &error_)) << error_;
    SerialConnectionParameters parameters = lineParameters(c.portName);
    parameters.baudRate = c.baudRate;
    parameters.dataBits = c.dataBits;
    EXPECT_FALSE(transport_.connectSerial(parameters, &error_));
    EXPECT_EQ(c.error, error_);
    expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error_);
    if (c.name == std::string("no port") || c.name == std::string("negative speed")) {
      transport_.disconnect(nullptr);  // refused before the old port was touched
    }
    // Whatever the refusal, the stored settings are gone: reconnect has nothing to reopen, and the
    // descriptor count is back where it started.
    EXPECT_FALSE(transport_.isConnected());
    EXPECT_FALSE(transport_.reconnect(&error_));
    EXPECT_EQ("Переподключение COM недоступно: отсутствуют параметры порта", error_);
    expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error_);
    EXPECT_EQ(before, zr24_test::countOpenDescriptors());
  }
}

// Only a character device under /dev is opened: whatever else a name points at, the caller
// learns nothing of it but one text, and nothing is opened.
TEST_F(ComTransportTest, RefusesEveryPathButACharacterDeviceUnderDev) {
  // One non-device name of each kind is built inside a temporary folder: a regular file, a folder,
  // a named pipe and a link to the file.
  zr24_test::TempFolder folder("zr24-com-paths");
  const fs::path file = folder / "file";
  std::ofstream(file) << "text";
  fs::create_directory(folder / "folder");
  ASSERT_EQ(0, ::mkfifo((folder / "pipe").c_str(), 0600));
  fs::create_symlink(file, folder / "link-to-file");
  // "<folder>/../../dev/null", with one ".." for each part of the folder's path.
  const auto upToDevNull = [](const fs::path& start) {
    std::string name = start.string();
    // relative_path drops the root, so a folder such as "/tmp/a/folder" has three parts and gets
    // three "..", reaching the root before "/dev/null". An empty part from a trailing slash adds
    // none.
    for (const fs::path& part : start.relative_path()) {
      if (!part.empty()) name += "/..";
    }
    return name + "/dev/null";
  };
  // Some of these names only look as if they lie under /dev. "/dev/../" leads back out to the
  // file, and "/dev/./null", "/dev//null" and "/dev/null/" are other spellings of /dev/null, which
  // passes this check when written plainly, as the next test shows.
  std::vector<std::string> names = {
      "/dev/zr24-no-such-port",
      (folder / "missing").string(),
      file.string(),
      (folder / "folder").string(),
      (folder / "pipe").string(),
      (folder / "link-to-file").string(),
      "/dev/../" + file.string().substr(1),
      "/dev",
      "/dev/pts",
      "dev/null",  // relative: resolved against the working folder
      std::string("/dev/null\0x", 11),  // not a path at all
      // Judged as written: whether "X/.." resolves would tell whether folder X exists.
      upToDevNull(folder / "folder"),
      upToDevNull(folder / "missing"),
      "/dev/./null",
      "/dev//null",
      "/dev/null/",
  };
  // A regular file under /dev, where the system has a place for one.
  if (fs::is_directory("/dev/shm")) {
    // Named after the temporary folder so that concurrent runs do not share the file, and added
    // only when it could be created.
    const fs::path shared = "/dev/shm/" + folder.path().filename().string();
    std::ofstream(shared) << "text";
    if (fs::exists(shared)) names.push_back(shared.string());
  }
  // A device node outside /dev, where the test may make one (it needs privileges).
  if (::mknod((folder / "null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    names.push_back((folder / "null").string());
  }
  // Counted after the setup files are written and closed, so only what the connects leave open can
  // change the count.
  const int before = zr24_test::countOpenDescriptors();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(transport_.connect(name, 57600, 100, &error_));
    EXPECT_EQ("Не удалось открыть serial-порт " + name + " (не символьное устройство в /dev)",
              error_);
    expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error_);
    EXPECT_FALSE(transport_.isConnected());
    EXPECT_EQ(before, zr24_test::countOpenDescriptors());
  }
  // The file under /dev/shm lies outside the temporary folder, so it is removed here.
  fs::remove("/dev/shm/" + folder.path().filename().string());
}

// What lies under /dev keeps the system's own errors, and a link from anywhere to a port
// opens the port it resolves to.
TEST_F(ComTransportTest, DevicesUnderDevKeepTheirOwnErrorsAndLinksResolve) {
  // /dev/null passes the name check and opens, but reading its line settings fails with ENOTTY,
  // number 25. The text therefore carries the system error, and the record names a lost link.
  EXPECT_FALSE(transport_.connect("/dev/null", 57600, 100, &error_));
  EXPECT_EQ("Не удалось прочитать текущие параметры serial-порта: 25 " +
                zr24_test::systemErrorWords(ENOTTY),
            error_);
  EXPECT_EQ(ENOTTY, expectRecorded(transport_, FailureKind::kLinkLost, -1, error_).systemError);

  zr24_test::TempFolder folder("zr24-com-link");
  fs::create_symlink(pty_.slavePath(), folder / "port");
  // A link outside /dev is accepted because it resolves to the slave device under /dev.
  ASSERT_TRUE(transport_.connect((folder / "port").string(), 57600, 500, &error_)) << error_;
  ASSERT_TRUE(pty_.writeToMaster("L", &error_)) << error_;
  EXPECT_EQ("L", receiveBytes(transport_, 1, &error_)) << error_;
  // The stored name is the caller's: a reconnect resolves it again.
  ASSERT_TRUE(transport_.reconnect(&error_)) << error_;
  fs::remove(folder / "port");
  // Once the link is gone the stored name no longer resolves to a device, so reconnect is refused
  // with the same text as a first connect.
  EXPECT_FALSE(transport_.reconnect(&error_));
  EXPECT_EQ("Не удалось открыть serial-порт " + (folder / "port").string() +
                " (не символьное устройство в /dev)",
            error_);
}

TEST_F(ComTransportTest, ClosedTransportAnswersWithoutTouchingAPort) {
  std::string error = "untouched";
  // An empty send on a closed transport succeeds without touching the error text or recording a
  // failure; only a send of actual bytes is refused.
  EXPECT_TRUE(transport_.sendBytes("", &error));
  EXPECT_EQ("untouched", error);
  expectRecorded(transport_, FailureKind::kNone, -1, "");
  EXPECT_FALSE(transport_.sendBytes("x", &error));
  EXPECT_EQ("COM-порт не подключен", error);
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error);
  std::uint8_t byte = 0;
  // Every failing call leaves its own record, so the record is cleared before the next call to
  // check that call alone.
  transport_.clearFailure();
  EXPECT_FALSE(transport_.receiveByte(&byte, &error));
  EXPECT_EQ("COM-порт не подключен", error);
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error);
  transport_.clearFailure();
  EXPECT_FALSE(transport_.receiveByte(nullptr, &error));
  EXPECT_EQ("Внутренняя ошибка: буфер байта не передан", error);
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error);
  EXPECT_EQ(0, transport_.availableReceiveBytes());
  EXPECT_TRUE(transport_.drainReceiveBuffer(0, &error));
  transport_.clearFailure();
  EXPECT_FALSE(transport_.reconnect(&error));
  EXPECT_EQ("Переподключение COM недоступно: отсутствуют параметры порта", error);
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error);
  // With no error text to fill, the refusal text is still kept in the failure record.
  EXPECT_FALSE(transport_.connectSerial(SerialConnectionParameters{}, nullptr));
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, "Не указан COM-порт");
}

TEST_F(ComTransportTest, ReconnectReopensWithTheStoredSettings) {
  SerialConnectionParameters parameters = lineParameters(pty_.slavePath());
  parameters.baudRate = 19200;
  ASSERT_TRUE(transport_.connectSerial(parameters, &error_)) << error_;
  // reconnect reopens at the stored 19200, not the default speed, and the reopened port carries
  // data.
  ASSERT_TRUE(transport_.reconnect(&error_)) << error_;
  const termios settings = readLineSettings(pty_.slavePath());
  EXPECT_EQ(static_cast<speed_t>(B19200), ::cfgetospeed(&settings));
  ASSERT_TRUE(transport_.sendBytes("after", &error_)) << error_;
  std::string received;
  ASSERT_TRUE(pty_.readFromMaster(5, 2000, &received, &error_)) << error_;
  EXPECT_EQ("after", received);

  EXPECT_TRUE(transport_.disconnect(nullptr));
  // disconnect forgets the stored settings, so a reconnect after it is refused.
  EXPECT_FALSE(transport_.reconnect(&error_));
  EXPECT_EQ("Переподключение COM недоступно: отсутствуют параметры порта", error_);
}

TEST_F(ComTransportTest, OtherEndClosingFailsIoButKeepsThePortOpen) {
  ASSERT_TRUE(transport_.connectSerial(lineParameters(pty_.slavePath()), &error_)) << error_;
  const std::string slavePath = pty_.slavePath();
  pty_.closeMaster();
  std::uint8_t byte = 0;
  // The hung-up line reads as readable with nothing in it.
  EXPECT_FALSE(transport_.receiveByte(&byte, &error_));
  EXPECT_EQ("Serial read timeout", error_);
  expectRecorded(transport_, FailureKind::kTimedOut, -1, error_);
  EXPECT_FALSE(transport_.sendBytes("x", &error_));
  // Writing to a slave whose master is closed fails with EIO, number 5, which counts as a lost
  // link rather than a time-out.
  EXPECT_EQ("Ошибка записи в serial-порт: 5 " + zr24_test::systemErrorWords(EIO), error_);
  EXPECT_EQ(EIO, expectRecorded(transport_, FailureKind::kLinkLost, -1, error_).systemError);
  // No reconnect of its own: the caller decides.
  EXPECT_TRUE(transport_.isConnected());
  // The port has gone with the other end: its name no longer opens anything, unless a
  // terminal of another test running meanwhile was given the freed number.
  if (transport_.reconnect(&error_)) GTEST_SKIP() << slavePath << " was given out again";
  // Only the part before " (" is compared; the reason after it is not checked here.
  EXPECT_EQ("Не удалось открыть serial-порт " + slavePath, error_.substr(0, error_.find(" (")));
  expectRecorded(transport_, FailureKind::kRefusedBeforeSending, -1, error_);
  EXPECT_FALSE(transport_.isConnected());
}

TEST_F(ComTransportTest, KeptSlaveLetsTheOtherEndOutliveAClosedPort) {
  // A second slave descriptor held by the fixture keeps the line up after the transport closes its
  // own. The master therefore sees a time-out, not EIO, and the port opens again.
  ASSERT_TRUE(pty_.keepSlaveOpen(&error_)) << error_;
  ASSERT_TRUE(transport_.connect(pty_.slavePath(), 57600, 500, &error_)) << error_;
  EXPECT_TRUE(transport_.disconnect(nullptr));
  std::string received;
  EXPECT_FALSE(pty_.readFromMaster(1, 50, &received, &error_));
  EXPECT_EQ("timed out after 0 of 1 bytes", error_);  // not EIO: the line stays up
  ASSERT_TRUE(transport_.connect(pty_.slavePath(), 57600, 500, &error_)) << error_;
  ASSERT_TRUE(pty_.writeToMaster("ok", &error_)) << error_;
  EXPECT_EQ("ok", receiveBytes(transport_, 2, &error_)) << error_;
}

TEST(ComTransportLifetime, DestroyingAnOpenTransportClosesThePort) {
  PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  const int before = zr24_test::countOpenDescriptors();
  {
    ComTransport transport;
    ASSERT_TRUE(transport.connect(pty.slavePath(), 115200, 100, &error)) << error;
    ASSERT_TRUE(transport.reconnect(&error)) << error;
    // Connect followed by reconnect leaves exactly one extra descriptor open, so reconnect closes
    // the old descriptor before opening the new one.
    EXPECT_EQ(before + 1, zr24_test::countOpenDescriptors());
  }
  // Leaving the scope destroys the transport, which closes its port without any disconnect call.
  EXPECT_EQ(before, zr24_test::countOpenDescriptors());
}

}  // namespace
}  // namespace zr24_transport
