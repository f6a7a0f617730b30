#include "transport/transport.h"

namespace zr24_transport {

bool ITransport::connectSerial(const SerialConnectionParameters& /*parameters*/,
                               std::string* error) {
  if (error != nullptr) *error = "Serial transport is not supported";
  return false;
}

int ITransport::availableReceiveBytes() const { return 0; }

bool ITransport::reconnect(std::string* error) {
  if (error != nullptr) *error = "Reconnect is not supported by transport";
  return false;
}

void ITransport::setIoTimeoutOverrideMs(int /*timeoutMs*/) {}

void ITransport::clearIoTimeoutOverride() {}

}  // namespace zr24_transport
