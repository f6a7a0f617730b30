// The byte link to a register over a local serial port in raw mode. Unlike the TCP link it
// never reconnects by itself and never produces the retry signal: a failed read or write
// leaves the port open for the caller to retry or reconnect. Every operation but isConnected
// runs under the transport's own recursive mutex.
//
// The platform-neutral steps are in transport/com_transport.cpp; the port calls are in
// transport/com_transport_posix.cpp (termios) or, in the Windows build,
// platform/windows/com_transport_windows.cpp (Win32).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/locked_transport.h"

namespace zr24_transport {

class ComTransport final : public LockedTransport {
 public:
  ComTransport() = default;
  // Closes the port when it is still open.
  ~ComTransport() override;
  ComTransport(const ComTransport&) = delete;
  ComTransport& operator=(const ComTransport&) = delete;

  // Opens the port at the baud rate (57600 when 0 or less), 8 data bits, no parity, one stop
  // bit, with timeoutMs as the general I/O time-out.
  bool connect(std::string_view portName, int baudRate, int timeoutMs,
               std::string* error) override;
  // Opens and configures the port; on any failure the port is closed and no parameters are
  // kept, so a later reconnect fails too. Only a serial device is opened: on Linux a path
  // that resolves to a character device under /dev, on Windows a bare device name such as
  // COM3. Any other name is refused before anything is opened, with the open failure's
  // text and one fixed reason in place of the system's.
  bool connectSerial(const SerialConnectionParameters& parameters, std::string* error) override;
  // Closes the port and forgets its parameters; always true. The override stays.
  bool disconnect(std::string* error) override;
  // Writes every byte, blocking as long as the port needs. No bytes: true even when closed.
  bool sendBytes(std::string_view bytes, std::string* error) override;
  // Waits for one byte up to the receive time-out; "Serial read timeout" when none came.
  bool receiveByte(std::uint8_t* byte, std::string* error) override;
  // Discards the port's input queue.
  bool drainReceiveBuffer(int timeMs, std::string* error) override;
  int availableReceiveBytes() const override;
  // Closes the port and opens it again with the stored parameters.
  bool reconnect(std::string* error) override;
  bool isConnected() const override;

 private:
  bool connectWithParams(const SerialConnectionParameters& parameters, std::string* error);

  // The port calls, one set per platform; each runs under mutex_ on an open port, except
  // openPort and closePort.
  // Opens and configures the port and keeps it in fileDescriptor_; on failure nothing stays
  // open and *error holds the text.
  bool openPort(const SerialConnectionParameters& parameters, std::string* error);
  // Closes the port when one is open; fileDescriptor_ then holds none.
  void closePort();
  bool writeAll(std::string_view bytes, std::string* error);
  bool readOne(std::uint8_t* byte, std::string* error);
  bool discardInput(std::string* error);
  int bytesWaiting() const;

  // All guarded by mutex_.
  bool connected_ = false;
  SerialConnectionParameters parameters_;
  std::int64_t fileDescriptor_ = -1;  // a POSIX descriptor or a Win32 HANDLE; -1 = none
};

}  // namespace zr24_transport
