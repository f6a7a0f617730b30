// The port calls of ComTransport over the Win32 communications API; the steps around them
// are in transport/com_transport.cpp. Waiting is left to the port's own
// time-outs: a read returns after the read time-out with no byte, a write after the write
// time-out. Failures carry the system's error code alone, without its description.
#include <windows.h>

#include <climits>
#include <string>

#include "transport/com_transport.h"
#include "base/error_text.h"

namespace zr24_transport {
namespace {

constexpr int kDefaultTimeoutMs = 3000;
constexpr DWORD kQueueBytes = 4096;
constexpr std::string_view kDevicePathPrefix = "\\\\.\\";

// prefix + ": " + the code as an unsigned number.
std::string systemErrorMessage(std::string_view prefix, DWORD code) {
  std::string text(prefix);
  text += ": ";
  text += std::to_string(code);
  return text;
}

// Fills the record of a failed step of opening the port with the thread's last error and
// the text prefix + ": " + that error; always false.
bool portFailure(Failure* failure, std::string_view prefix) {
  const DWORD code = ::GetLastError();
  failure->kind = FailureKind::kLinkLost;
  failure->systemError = static_cast<int>(code);
  failure->detail = systemErrorMessage(prefix, code);
  return false;
}

HANDLE toHandle(std::int64_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::int64_t fromHandle(HANDLE handle) { return reinterpret_cast<std::int64_t>(handle); }

// Only a bare device name (COM3, COM12, a virtual port's CNCA0) is opened, through the
// device namespace. ConnectEquipment can be reached from a web page through the browser
// host, and opening any path read-write would tell the page, by the system's reason, which
// files and folders of the user exist; a name with a separator or a drive or device prefix
// is therefore refused before anything is opened, with one text whatever it names.
bool isBareDeviceName(const std::string& portName) {
  constexpr std::string_view kForbidden("\\/:\0", 4);
  return portName.find_first_of(kForbidden.data(), 0, kForbidden.size()) == std::string::npos;
}

// The record's line settings on top of what the port reports: 8N1-style framing from the
// record, no flow control of any kind, DTR and RTS held low.
bool configureComState(HANDLE port, const SerialConnectionParameters& parameters,
                       Failure* failure) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!::GetCommState(port, &dcb)) {
    return portFailure(failure, "Не удалось прочитать текущие параметры COM-порта");
  }
  dcb.BaudRate = static_cast<DWORD>(parameters.baudRate);
  dcb.ByteSize = static_cast<BYTE>(parameters.dataBits);
  dcb.Parity = static_cast<BYTE>(parameters.parity);  // 0 none, 1 odd, 2 even, as Win32 numbers them
  dcb.StopBits = parameters.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fParity = parameters.parity != 0 ? TRUE : FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb)) {
    return portFailure(failure, "Не удалось применить параметры COM-порта");
  }
  return true;
}

DWORD resolveTimeout(int value, int fallback) {
  return static_cast<DWORD>(value > 0 ? value : fallback);
}

bool applyComTimeouts(HANDLE port, const SerialConnectionParameters& parameters,
                      Failure* failure) {
  const int io = parameters.ioTimeoutMs > 0 ? parameters.ioTimeoutMs : kDefaultTimeoutMs;
  const DWORD read = resolveTimeout(parameters.readTimeoutMs, io);
  const DWORD write = resolveTimeout(parameters.writeTimeoutMs, io);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = read;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = read;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = write;
  if (!::SetCommTimeouts(port, &timeouts)) {
    return portFailure(failure, "Не удалось установить таймауты COM-порта");
  }
  return true;
}

// The time-outs in force: an override of 0 sets all five fields to 0 (a read waits until a
// byte arrives, a write until it is done); a positive one replaces the I/O, read and write
// time-outs; without one, the connection's own. Applied before every read and write, so an
// override set or cleared since takes effect there; failures are not reported.
void applyEffectiveTimeouts(HANDLE port, const SerialConnectionParameters& parameters,
                            int overrideMs) {
  Failure ignored;
  if (overrideMs == 0) {
    COMMTIMEOUTS none{};
    ::SetCommTimeouts(port, &none);
  } else if (overrideMs > 0) {
    SerialConnectionParameters overridden = parameters;
    overridden.ioTimeoutMs = overrideMs;
    overridden.readTimeoutMs = overrideMs;
    overridden.writeTimeoutMs = overrideMs;
    applyComTimeouts(port, overridden, &ignored);
  } else {
    applyComTimeouts(port, parameters, &ignored);
  }
}

// Opens and sets up the port; INVALID_HANDLE_VALUE (with the record) when any step fails,
// and then nothing stays open.
HANDLE openConfiguredPort(const SerialConnectionParameters& parameters, Failure* failure) {
  if (!isBareDeviceName(parameters.portName)) {
    failure->kind = FailureKind::kRefusedBeforeSending;
    failure->detail =
        "Не удалось открыть COM-порт " + parameters.portName + " (недопустимое имя COM-порта)";
    return INVALID_HANDLE_VALUE;
  }
  const std::string devicePath = std::string(kDevicePathPrefix) + parameters.portName;
  const HANDLE port = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    failure->kind = FailureKind::kLinkLost;
    failure->systemError = static_cast<int>(code);
    failure->detail = "Не удалось открыть COM-порт " + parameters.portName + " (" +
                      systemErrorMessage("CreateFileA", code) + ")";
    return INVALID_HANDLE_VALUE;
  }
  if (!::SetupComm(port, kQueueBytes, kQueueBytes)) {
    portFailure(failure, "Не удалось настроить буфер COM-порта");
    ::CloseHandle(port);
    return INVALID_HANDLE_VALUE;
  }
  if (!configureComState(port, parameters, failure) ||
      !applyComTimeouts(port, parameters, failure)) {
    ::CloseHandle(port);
    return INVALID_HANDLE_VALUE;
  }
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return port;
}

}  // namespace

bool ComTransport::openPort(const SerialConnectionParameters& parameters, std::string* error) {
  Failure failure;
  const HANDLE port = openConfiguredPort(parameters, &failure);
  if (port == INVALID_HANDLE_VALUE) {
    return failWith(error, failure.detail, failure.kind, failure.systemError);
  }
  fileDescriptor_ = fromHandle(port);
  return true;
}

void ComTransport::closePort() {
  if (toHandle(fileDescriptor_) != INVALID_HANDLE_VALUE) ::CloseHandle(toHandle(fileDescriptor_));
  fileDescriptor_ = fromHandle(INVALID_HANDLE_VALUE);
}

bool ComTransport::writeAll(std::string_view bytes, std::string* error) {
  const HANDLE port = toHandle(fileDescriptor_);
  applyEffectiveTimeouts(port, parameters_, ioTimeoutOverrideMs_);
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > static_cast<std::size_t>(MAXDWORD)
                            ? MAXDWORD
                            : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(port, bytes.data(), chunk, &written, nullptr)) {
      const DWORD code = ::GetLastError();
      return failWith(error, systemErrorMessage("Ошибка записи в COM-порт", code),
                      FailureKind::kLinkLost, static_cast<int>(code));
    }
    if (written == 0) return failWith(error, "COM write timeout", FailureKind::kTimedOut);
    bytes.remove_prefix(written);
  }
  return true;
}

bool ComTransport::readOne(std::uint8_t* byte, std::string* error) {
  applyEffectiveTimeouts(toHandle(fileDescriptor_), parameters_, ioTimeoutOverrideMs_);
  unsigned char received = 0;
  DWORD count = 0;
  if (!::ReadFile(toHandle(fileDescriptor_), &received, 1, &count, nullptr)) {
    const DWORD code = ::GetLastError();
    return failWith(error, systemErrorMessage("Ошибка чтения из COM-порта", code),
                    FailureKind::kLinkLost, static_cast<int>(code));
  }
  if (count == 0) return failWith(error, "COM read timeout", FailureKind::kTimedOut);
  *byte = received;
  return true;
}

bool ComTransport::discardInput(std::string* error) {
  if (!::PurgeComm(toHandle(fileDescriptor_), PURGE_RXCLEAR)) {
    const DWORD code = ::GetLastError();
    return failWith(error, systemErrorMessage("Не удалось очистить буфер COM-порта", code),
                    FailureKind::kLinkLost, static_cast<int>(code));
  }
  return true;
}

int ComTransport::bytesWaiting() const {
  DWORD errors = 0;
  COMSTAT status{};
  // Also clears the port's error state.
  if (!::ClearCommError(toHandle(fileDescriptor_), &errors, &status)) return 0;
  return status.cbInQue > static_cast<DWORD>(INT_MAX) ? INT_MAX
                                                      : static_cast<int>(status.cbInQue);
}

}  // namespace zr24_transport
