// The rules every TCP transport shares, on every platform: the fixed failure texts, the test
// that tells a broken link (worth a reconnect) from any other failure, the retry signal, and
// the two reconnect-and-retry steps. The protocol engine matches these texts byte for byte,
// so no platform words them on its own. Stateless and reentrant.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zr24_transport {

// The text by which a transport says: the link was re-established, send the whole command
// again. Exactly these 39 bytes.
inline constexpr std::string_view kTransportRetryCommandSignal =
    "TCP connection recovered; retry command";

// Prefixes of the socket error texts: prefix + ": " + number + " " + the system's words,
// or prefix + ": 0" when the peer closed the connection.
inline constexpr std::string_view kTcpSendFailedPrefix = "TCP send failed";
inline constexpr std::string_view kTcpRecvFailedPrefix = "TCP recv failed";
inline constexpr std::string_view kTcpDrainRecvFailedPrefix = "TCP drain recv failed";
inline constexpr std::string_view kCreateSocketFailedPrefix = "Failed to create TCP socket";
inline constexpr std::string_view kTcpConnectFailedPrefix = "Ошибка TCP-подключения к ККТ";

// Fixed texts of the TCP transport.
inline constexpr std::string_view kInvalidTcpParametersText = "Invalid TCP connection parameters";
inline constexpr std::string_view kInvalidIpv4AddressText = "Invalid IPv4 address";
inline constexpr std::string_view kDeviceNotConnectedText = "Устройство не подключено";
inline constexpr std::string_view kReconnectWithoutParametersText =
    "Переподключение недоступно: не заданы параметры соединения";
inline constexpr std::string_view kTcpSocketNotInitializedText = "TCP socket is not initialized";
inline constexpr std::string_view kNullByteBufferText = "Internal error: null byte buffer";

// Why a TCP connect failed, as far as the user is told in words of its own; each platform
// maps its error numbers onto these.
enum class TcpConnectFailure {
  kAddressNotAvailable,
  kNetworkUnreachable,
  kTimedOut,
  kRefused,
  kHostUnreachable,
  kOther,  // worded as the socket error text of kTcpConnectFailedPrefix
};

// The user's text for a connect failure; empty for kOther.
std::string_view tcpConnectFailureText(TcpConnectFailure failure);

// prefix + ": 0": a send or receive call that returned 0 (the peer closed the connection).
std::string formatSocketIoResultError(std::string_view prefix);

// True exactly for kTransportRetryCommandSignal, byte for byte.
bool isTransportRetryCommandError(std::string_view text);
// True when the text reports a broken or stalled link that a reconnect may mend. Defined
// once per platform with the rules of its socket error numbers: transport/tcp_socket_io_posix.cpp
// (isRecoverableSocketIoErrorPosixRules), platform/windows/tcp_socket_io_windows.cpp
// (isRecoverableSocketIoErrorWinsockRules). The empty text is not recoverable.
bool isRecoverableSocketIoError(std::string_view text);

// The two rule sets, kept here so that each can be checked on any build.
// POSIX numbers: a known prefix followed by a recoverable error number (Linux values), a
// known pattern anywhere (ignoring ASCII case), or a Winsock number anywhere.
bool isRecoverableSocketIoErrorPosixRules(std::string_view text);
// Winsock numbers: one of the Winsock codes of a broken or stalled link anywhere (also after
// a known prefix), "TCP recv failed: 0" or "TCP send failed: 0" anywhere, or a known pattern
// anywhere (ignoring ASCII case). A POSIX number after a prefix counts for nothing here.
bool isRecoverableSocketIoErrorWinsockRules(std::string_view text);
// The retry signal, or a recoverable failure.
bool shouldRetryTransportOperation(std::string_view text);

// One step of I/O or a reconnect: true on success, else false with the text in *error.
using TransportStep = std::function<bool(std::string* error)>;

// Runs the operation; after a recoverable failure reconnects once and runs it once more.
// On success *error is left untouched; on failure it holds the text of the last failing step.
bool attemptIoWithReconnect(const TransportStep& operation, const TransportStep& reconnect,
                            std::string* error);

// The text with which a failed receive ends: a recoverable failure reconnects and yields the
// retry signal, or the reconnect's text (the message itself when the reconnect gave none);
// any other message comes back unchanged. The receive itself is not repeated.
std::string finalizeRecoverableReceiveError(std::string_view message,
                                            const TransportStep& reconnect);

}  // namespace zr24_transport
