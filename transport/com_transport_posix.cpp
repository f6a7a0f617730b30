// The port calls of ComTransport over a POSIX terminal device (termios); the steps around
// them are in com_transport.cpp.
#include "transport/com_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_text.h"
#include "transport/tcp_socket_io.h"

namespace zr24_transport {
namespace {

constexpr int kDefaultTimeoutMs = 3000;
constexpr std::string_view kReadTimeoutText = "Serial read timeout";

struct SpeedEntry {
  int baudRate;
  speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

struct CharacterSizeEntry {
  int dataBits;
  tcflag_t flag;
};

constexpr CharacterSizeEntry kCharacterSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

using zr24_base::systemErrorText;

// Fills the record of a failed step of opening the port; always false.
bool portFailure(Failure* failure, std::string text, FailureKind kind, int code = 0) {
  failure->kind = kind;
  failure->systemError = code;
  failure->detail = std::move(text);
  return false;
}

bool lookUpSpeed(int baudRate, speed_t* speed) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.baudRate == baudRate) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

bool lookUpCharacterSize(int dataBits, tcflag_t* flag) {
  for (const CharacterSizeEntry& entry : kCharacterSizes) {
    if (entry.dataBits == dataBits) {
      *flag = entry.flag;
      return true;
    }
  }
  return false;
}

// Builds the raw line settings into `settings`, which holds what the port had. Flags are
// cleared one by one rather than with cfmakeraw, which would also reset parity and size.
bool buildLineSettings(const SerialConnectionParameters& parameters, termios* settings,
                       Failure* failure) {
  speed_t speed = 0;
  if (!lookUpSpeed(parameters.baudRate, &speed)) {
    return portFailure(failure,
                       "Неподдерживаемая скорость serial-порта: " +
                           std::to_string(parameters.baudRate),
                       FailureKind::kRefusedBeforeSending);
  }
  if (::cfsetispeed(settings, speed) != 0 || ::cfsetospeed(settings, speed) != 0) {
    const int code = errno;
    return portFailure(failure, systemErrorText("Не удалось установить скорость serial-порта", code),
                       FailureKind::kLinkLost, code);
  }
  tcflag_t characterSize = 0;
  if (!lookUpCharacterSize(parameters.dataBits, &characterSize)) {
    return portFailure(failure,
                       "Неподдерживаемое количество бит данных serial-порта: " +
                           std::to_string(parameters.dataBits),
                       FailureKind::kRefusedBeforeSending);
  }
  settings->c_cflag = (settings->c_cflag & ~CSIZE) | characterSize;
  settings->c_cflag &= ~(PARENB | PARODD);
  if (parameters.parity == 1) settings->c_cflag |= PARENB | PARODD;
  if (parameters.parity == 2) settings->c_cflag |= PARENB;
  if (parameters.stopBits == 2) {
    settings->c_cflag |= CSTOPB;
  } else {
    settings->c_cflag &= ~CSTOPB;
  }
  settings->c_cflag &= ~CRTSCTS;
  settings->c_cflag |= CREAD | CLOCAL;
  settings->c_iflag &= ~(INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF);
  settings->c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
  settings->c_oflag &= ~OPOST;
  // Reads return at once with what is there; receiveByte does the waiting.
  settings->c_cc[VMIN] = 0;
  settings->c_cc[VTIME] = 0;
  return true;
}

// True when the name has an empty, "." or ".." part: "/dev//x", "/dev/./x", "x/../y", or a
// "/" at the end. The leading "/" of an absolute name starts it and is no part. Such a name
// is refused as it stands, before anything on disk is looked at: resolving "X/.." walks
// the disk and succeeds only when folder X exists, which would tell a web page so.
bool hasEmptyOrDotPart(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  while (true) {
    const std::size_t end = name.find('/');
    const std::string_view part = name.substr(0, end);
    if (part.empty() || part == "." || part == "..") return true;
    if (end == std::string_view::npos) return false;
    name.remove_prefix(end + 1);
  }
}

// The port name resolved (links followed) when it names a character device under /dev,
// with that device's status in *device; false for anything else, a missing path included.
// ConnectEquipment can be reached from a web page through the browser host, and opening any
// path read-write would tell the page, by the system's reason, which files and folders of
// the user exist; so nothing else is even opened, and every refusal has one text.
bool resolveSerialDevice(const std::string& portName, std::string* devicePath,
                         struct stat* device) {
  if (portName.find('\0') != std::string::npos || hasEmptyOrDotPart(portName)) return false;
  char* resolved = ::realpath(portName.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string path(resolved);
  std::free(resolved);
  if (path.compare(0, 5, "/dev/") != 0 || ::stat(path.c_str(), device) != 0 ||
      !S_ISCHR(device->st_mode)) {
    return false;
  }
  *devicePath = path;
  return true;
}

// Whether the open descriptor is the very device that was checked: the path may have been
// replaced in between.
bool isCheckedDevice(int descriptor, const struct stat& checked) {
  struct stat opened {};
  return ::fstat(descriptor, &opened) == 0 && S_ISCHR(opened.st_mode) &&
         opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino &&
         opened.st_rdev == checked.st_rdev;
}

bool refuseDevice(const std::string& portName, Failure* failure) {
  return portFailure(failure,
                     "Не удалось открыть serial-порт " + portName +
                         " (не символьное устройство в /dev)",
                     FailureKind::kRefusedBeforeSending);
}

// Opens the port and applies the settings; -1 with *failure on failure, with nothing left
// open.
int openConfiguredPort(const SerialConnectionParameters& parameters, Failure* failure) {
  std::string devicePath;
  struct stat device {};
  if (!resolveSerialDevice(parameters.portName, &devicePath, &device)) {
    refuseDevice(parameters.portName, failure);
    return -1;
  }
  const int descriptor = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    const int code = errno;
    portFailure(failure,
                "Не удалось открыть serial-порт " + parameters.portName + " (" +
                    systemErrorText("open", code) + ")",
                FailureKind::kLinkLost, code);
    return -1;
  }
  if (!isCheckedDevice(descriptor, device)) {
    ::close(descriptor);
    refuseDevice(parameters.portName, failure);
    return -1;
  }
  auto fail = [descriptor, failure](std::string_view what) {
    const int code = errno;
    ::close(descriptor);
    portFailure(failure, systemErrorText(what, code), FailureKind::kLinkLost, code);
    return -1;
  };
  // Non-blocking was only for the open itself, so that a modem line cannot hold it up.
  if (::fcntl(descriptor, F_SETFL, 0) != 0) {
    return fail("Не удалось переключить serial-порт в blocking-режим");
  }
  termios settings{};
  if (::tcgetattr(descriptor, &settings) != 0) {
    return fail("Не удалось прочитать текущие параметры serial-порта");
  }
  if (!buildLineSettings(parameters, &settings, failure)) {
    ::close(descriptor);
    return -1;
  }
  if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) {
    return fail("Не удалось применить параметры serial-порта");
  }
  ::tcflush(descriptor, TCIOFLUSH);
  return descriptor;
}

// The receive time-out in force: an override, else the read, else the I/O time-out.
int resolveReceiveTimeoutMs(const SerialConnectionParameters& parameters, int overrideMs) {
  if (overrideMs >= 0) return overrideMs;
  if (parameters.readTimeoutMs > 0) return parameters.readTimeoutMs;
  if (parameters.ioTimeoutMs > 0) return parameters.ioTimeoutMs;
  return kDefaultTimeoutMs;
}

}  // namespace

bool ComTransport::openPort(const SerialConnectionParameters& parameters, std::string* error) {
  Failure failure;
  const int descriptor = openConfiguredPort(parameters, &failure);
  if (descriptor < 0) {
    return failWith(error, failure.detail, failure.kind, failure.systemError);
  }
  fileDescriptor_ = descriptor;
  return true;
}

void ComTransport::closePort() {
  if (fileDescriptor_ >= 0) ::close(static_cast<int>(fileDescriptor_));
  fileDescriptor_ = -1;
}

bool ComTransport::writeAll(std::string_view bytes, std::string* error) {
  const int descriptor = static_cast<int>(fileDescriptor_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) return failWith(error, "Serial write timeout", FailureKind::kTimedOut);
    if (written < 0) {
      const int code = errno;
      return failWith(error, systemErrorText("Ошибка записи в serial-порт", code),
                      FailureKind::kLinkLost, code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ComTransport::readOne(std::uint8_t* byte, std::string* error) {
  const int descriptor = static_cast<int>(fileDescriptor_);
  const int timeoutMs = resolveReceiveTimeoutMs(parameters_, ioTimeoutOverrideMs_);
  // poll, unlike select, works for any descriptor number; -1 waits without limit.
  pollfd waiter{descriptor, POLLIN, 0};
  const int ready = ::poll(&waiter, 1, timeoutMs == 0 ? -1 : timeoutMs);
  if (ready < 0) {
    const int code = errno;
    return failWith(error,
                    code == EINTR
                        ? std::string("Serial read interrupted")
                        : systemErrorText("Ошибка ожидания чтения из serial-порта", code),
                    FailureKind::kLinkLost, code);
  }
  if (ready == 0) return failWith(error, kReadTimeoutText, FailureKind::kTimedOut);
  unsigned char received = 0;
  const ssize_t count = ::read(descriptor, &received, 1);
  if (count == 1) {
    *byte = received;
    return true;
  }
  if (count == 0) return failWith(error, kReadTimeoutText, FailureKind::kTimedOut);
  const int code = errno;
  return failWith(error, systemErrorText("Ошибка чтения из serial-порта", code),
                  FailureKind::kLinkLost, code);
}

bool ComTransport::discardInput(std::string* error) {
  if (::tcflush(static_cast<int>(fileDescriptor_), TCIFLUSH) != 0) {
    const int code = errno;
    return failWith(error, systemErrorText("Не удалось очистить буфер serial-порта", code),
                    FailureKind::kLinkLost, code);
  }
  return true;
}

int ComTransport::bytesWaiting() const {
  int waiting = 0;
  if (::ioctl(static_cast<int>(fileDescriptor_), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return waiting;
}

}  // namespace zr24_transport
