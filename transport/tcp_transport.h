// The byte link to a register over one IPv4 TCP connection. It survives a dropped link on
// its own: it reconnects with the stored address, sends once more after a broken send, and
// ends a broken receive with the retry signal so that the engine sends the whole command
// again. Guarded by its own recursive mutex; connect and disconnect run without it and must
// not overlap other calls on the same object.
//
// The body is transport/tcp_transport_posix.cpp (POSIX sockets); the Windows build compiles
// its own body for the same declarations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/locked_transport.h"

namespace zr24_transport {

class TcpTransport final : public LockedTransport {
 public:
  TcpTransport() = default;
  // Closes the socket when it is still open.
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  // Connects to an IPv4 address (dotted decimal, no name lookup) and port 1..65535. The
  // parameters are stored before anything can fail, so a later send or receive tries again.
  // Fails with "Invalid TCP connection parameters", "Invalid IPv4 address" or a connect text.
  // A time-out of 0 connects with 3000 ms and uses 3000 ms for I/O.
  bool connect(std::string_view host, int port, int timeoutMs, std::string* error) override;
  // Closes the socket and forgets the parameters; always true. The override stays.
  bool disconnect(std::string* error) override;
  // Sends every byte; after a broken send reconnects once and sends the whole buffer again.
  bool sendBytes(std::string_view bytes, std::string* error) override;
  // Reads one byte. A broken or timed-out receive reconnects and fails with exactly
  // "TCP connection recovered; retry command"; the byte is not read again.
  bool receiveByte(std::uint8_t* byte, std::string* error) override;
  // Throws away whatever is waiting on the socket; a closed peer counts as drained.
  bool drainReceiveBuffer(int timeMs, std::string* error) override;
  int availableReceiveBytes() const override;
  // Closes and opens the connection again with the stored parameters.
  bool reconnect(std::string* error) override;
  bool isConnected() const override;

 private:
  bool ensureConnected(std::string* error);
  bool reconnectSocket(std::string* error);
  bool sendAll(std::string_view bytes, std::string* error);
  int resolveSocketIoTimeoutMs() const;
  static int resolveConnectSocketTimeoutMs(int timeoutMs);
  // Writes the I/O time-out to the socket unless it holds that value already: a reply is
  // read a byte at a time, and two system calls per byte would cost more than the read.
  void applyIoTimeout();
  void closeSocket();

  // Guarded by mutex_ during I/O; connect and disconnect write them without it.
  bool connected_ = false;
  std::string host_;
  int port_ = 0;
  int ioTimeoutMs_ = 0;
  std::int64_t socketHandle_ = -1;  // a POSIX descriptor or a Winsock SOCKET; -1 = none
  std::optional<int> appliedIoTimeoutMs_;  // what the current socket holds; none = unknown
};

}  // namespace zr24_transport
