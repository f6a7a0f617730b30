// The parts of ComTransport that every platform's port body shares: the default line
// settings of a plain connect, the checks of the parameters, keeping them for a reconnect,
// and the state checks around each port call. The port calls are in
// transport/com_transport_posix.cpp and platform/windows/com_transport_windows.cpp.
#include "transport/com_transport.h"

namespace zr24_transport {
namespace {

constexpr int kDefaultBaudRate = 57600;
constexpr std::string_view kPortNotConnectedText = "COM-порт не подключен";

}  // namespace

ComTransport::~ComTransport() { disconnect(nullptr); }

bool ComTransport::connect(std::string_view portName, int baudRate, int timeoutMs,
                           std::string* error) {
  SerialConnectionParameters parameters;
  parameters.portName.assign(portName.data(), portName.size());
  parameters.baudRate = baudRate > 0 ? baudRate : kDefaultBaudRate;
  parameters.dataBits = 8;
  parameters.parity = 0;
  parameters.stopBits = 1;
  parameters.ioTimeoutMs = timeoutMs;
  parameters.readTimeoutMs = 0;
  parameters.writeTimeoutMs = 0;
  return connectSerial(parameters, error);
}

bool ComTransport::connectSerial(const SerialConnectionParameters& parameters,
                                 std::string* error) {
  if (parameters.portName.empty()) {
    return failWith(error, "Не указан COM-порт", FailureKind::kRefusedBeforeSending);
  }
  if (parameters.baudRate <= 0) {
    return failWith(error, "Скорость COM-порта должна быть больше нуля",
                    FailureKind::kRefusedBeforeSending);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return connectWithParams(parameters, error);
}

bool ComTransport::connectWithParams(const SerialConnectionParameters& parameters,
                                     std::string* error) {
  // Closing first also forgets the old parameters: a failed connect leaves nothing to reuse.
  std::string ignored;
  disconnect(&ignored);
  if (!openPort(parameters, error)) return false;
  parameters_ = parameters;
  connected_ = true;
  return true;
}

bool ComTransport::disconnect(std::string* /*error*/) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closePort();
  connected_ = false;
  operationDeadline_.active = false;
  parameters_ = SerialConnectionParameters{};
  return true;
}

bool ComTransport::sendBytes(std::string_view bytes, std::string* error) {
  if (bytes.empty()) return true;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!connected_) {
    return failWith(error, kPortNotConnectedText, FailureKind::kRefusedBeforeSending);
  }
  return writeAll(bytes, error);
}

bool ComTransport::receiveByte(std::uint8_t* byte, std::string* error) {
  if (byte == nullptr) {
    return failWith(error, "Внутренняя ошибка: буфер байта не передан",
                    FailureKind::kRefusedBeforeSending);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!connected_) {
    return failWith(error, kPortNotConnectedText, FailureKind::kRefusedBeforeSending);
  }
  return readOne(byte, error);
}

bool ComTransport::drainReceiveBuffer(int /*timeMs*/, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!connected_) return true;
  return discardInput(error);
}

int ComTransport::availableReceiveBytes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!connected_) return 0;
  return bytesWaiting();
}

bool ComTransport::reconnect(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (parameters_.portName.empty()) {
    return failWith(error, "Переподключение COM недоступно: отсутствуют параметры порта",
                    FailureKind::kRefusedBeforeSending);
  }
  // connectWithParams begins with a disconnect, which resets parameters_.
  const SerialConnectionParameters parameters = parameters_;
  return connectWithParams(parameters, error);
}

bool ComTransport::isConnected() const { return connected_; }

}  // namespace zr24_transport
