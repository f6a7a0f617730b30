// The byte link to a fiscal register. The protocol engine and every command method talk
// through ITransport; the driver core creates the concrete transport by kind ("tcp", "com").
// A transport object is guarded by its own lock; the free rules live in tcp_socket_io.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "transport/operation_deadline.h"
#include "transport/transport_failure.h"

namespace zr24_transport {

struct SerialConnectionParameters {
  std::string portName;
  int baudRate = 57600;
  int dataBits = 8;        // 5 to 8
  int parity = 0;          // 0 none, 1 odd, 2 even; any other value: none
  int stopBits = 1;        // 2 = two stop bits, any other value: one
  int ioTimeoutMs = 0;     // general I/O time-out
  int readTimeoutMs = 0;   // 0 or less falls back to ioTimeoutMs
  int writeTimeoutMs = 0;  // kept with the parameters, not used by the serial transport
};

// What the protocol spoken over one link keeps between its commands (packet ids, replies
// still owed). The protocol derives its own record from it; the transport only holds it.
class LinkState {
 public:
  virtual ~LinkState() = default;
};

// Every operation that can fail returns false and replaces *error (when not null) with a
// UTF-8 text; none throws for I/O failures.
class ITransport {
 public:
  ITransport() = default;
  virtual ~ITransport() = default;
  // A copied or assigned transport is a new link: the protocol's state is not carried over.
  ITransport(const ITransport& /*other*/) {}
  ITransport& operator=(const ITransport& other);

  // The protocol's state of this link: made by `make` on the first call and kept, at the
  // same address, as long as the transport. Every caller must pass the same `make` (one
  // protocol per link). Thread-safe; the state guards its own members.
  LinkState& linkState(std::unique_ptr<LinkState> (*make)());

  // The record of the last failure on this link, beside the text the failing call gave.
  // The transport records its own failures; the protocol engine clears the record before a
  // command and completes it when the command fails. Thread-safe.
  Failure lastFailure() const;
  void recordFailure(Failure failure);
  void clearFailure();

  // Opens the link: host and port for TCP, port name and baud rate for a serial line.
  virtual bool connect(std::string_view address, int portOrBaud, int timeoutMs,
                       std::string* error) = 0;
  // Opens a serial line with all its settings. By default: "Serial transport is not supported".
  virtual bool connectSerial(const SerialConnectionParameters& parameters, std::string* error);
  virtual bool disconnect(std::string* error) = 0;
  // Sends all the bytes or fails.
  virtual bool sendBytes(std::string_view bytes, std::string* error) = 0;
  // Delivers exactly one byte or fails.
  virtual bool receiveByte(std::uint8_t* byte, std::string* error) = 0;
  // Discards what is waiting to be read; the time argument carries no meaning (pass 0).
  virtual bool drainReceiveBuffer(int timeMs, std::string* error) = 0;
  // Bytes waiting to be read; 0 when not connected.
  virtual int availableReceiveBytes() const;
  // Re-opens the link with the stored parameters. By default:
  // "Reconnect is not supported by transport".
  virtual bool reconnect(std::string* error);
  virtual bool isConnected() const = 0;
  // The deadline of the running driver operation; kept, never waited on.
  virtual void setOperationDeadline(zr24_driver::OperationDeadline deadline) = 0;
  virtual void clearOperationDeadline() = 0;
  // Replaces the I/O time-out of later sends and receives until cleared (by default: no effect).
  // @warning 0 means waiting without limit; a negative value means no override.
  virtual void setIoTimeoutOverrideMs(int timeoutMs);
  virtual void clearIoTimeoutOverride();

 protected:
  // Gives the caller its text and records the same failure beside it; always false.
  bool failWith(std::string* error, std::string_view text, FailureKind kind,
                int systemError = 0);

 private:
  std::mutex linkStateMutex_;
  std::unique_ptr<LinkState> linkState_;  // guarded by linkStateMutex_ until made
  mutable std::mutex failureMutex_;
  Failure lastFailure_;  // guarded by failureMutex_
};

}  // namespace zr24_transport
