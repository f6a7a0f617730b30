#include "transport/tcp_socket_io.h"

#include <array>
#include <cstddef>

#include "base/error_text.h"

namespace zr24_transport {
namespace {

using zr24_base::setError;

// Prefixes after which a failure text carries the system's error number.
constexpr std::array<std::string_view, 6> kPrefixes = {
    "TCP recv failed: ",    "TCP send failed: ",     "TCP drain recv failed: ",
    "TCP connect failed: ", "ENQ receive failed: ",  "ENQ send failed: ",
};

constexpr std::array<std::string_view, 18> kRecoverablePatterns = {
    "Broken pipe",
    "Connection reset by peer",
    "Transport endpoint is not connected",
    "Socket is not connected",
    "Software caused connection abort",
    "Connection timed out",
    "Connection aborted",
    "Network is unreachable",
    "No route to host",
    "Operation now in progress",
    "Operation already in progress",
    "Resource temporarily unavailable",
    "Invalid ENQ response",
    "ENQ receive failed",
    "TCP recv failed: 0",
    "TCP send failed: 0",
    "TCP recv failed: Success",
    "TCP send failed: Success",
};

// Error numbers of a broken or stalled link, in Linux values as the socket calls report them:
// EINTR, EBADF, EAGAIN, EPIPE, ENETUNREACH, ECONNABORTED, ECONNRESET, ENOTCONN, ETIMEDOUT,
// ECONNREFUSED, EHOSTUNREACH, EALREADY, EINPROGRESS.
constexpr std::array<int, 13> kRecoverableErrorNumbers = {4,   9,   11,  32,  101, 103, 104,
                                                          107, 110, 111, 113, 114, 115};

// Winsock's WSAEWOULDBLOCK, WSAECONNABORTED, WSAECONNRESET, WSAENOTCONN, WSAESHUTDOWN and
// WSAETIMEDOUT, recognised in every build because the texts may come from a Windows peer.
constexpr std::array<std::string_view, 6> kWindowsSocketErrorNumbers = {
    "10035", "10053", "10054", "10057", "10058", "10060"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char toAsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsIgnoringAsciiCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return false;
  for (std::size_t start = 0; start + pattern.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < pattern.size() && toAsciiLower(text[start + i]) == toAsciiLower(pattern[i])) ++i;
    if (i == pattern.size()) return true;
  }
  return false;
}

// The number right after the first prefix that is followed by digits running to the end of
// the text or to a blank. A number too large for int is reported as -1 (not recoverable).
bool tryParseSocketErrnoCode(std::string_view text, int* code) {
  for (std::string_view prefix : kPrefixes) {
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = text.substr(prefix.size());
    std::size_t end = 0;
    while (end < rest.size() && isDigit(rest[end])) ++end;
    if (end == 0 || (end < rest.size() && rest[end] != ' ')) continue;
    long long value = 0;
    for (std::size_t i = 0; i < end && value >= 0; ++i) {
      value = value * 10 + (rest[i] - '0');
      if (value > 0x7FFFFFFF) value = -1;
    }
    *code = static_cast<int>(value);
    return true;
  }
  return false;
}

bool containsRecoverablePattern(std::string_view text) {
  for (std::string_view pattern : kRecoverablePatterns) {
    if (containsIgnoringAsciiCase(text, pattern)) return true;
  }
  return false;
}

bool containsWinsockNumber(std::string_view text) {
  for (std::string_view number : kWindowsSocketErrorNumbers) {
    if (text.find(number) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string_view tcpConnectFailureText(TcpConnectFailure failure) {
  switch (failure) {
    case TcpConnectFailure::kAddressNotAvailable:
      return "Недоступный адрес при подключении к ККТ";
    case TcpConnectFailure::kNetworkUnreachable:
      return "Сеть недоступна при подключении к ККТ";
    case TcpConnectFailure::kTimedOut:
      return "Превышено время ожидания TCP-подключения к ККТ";
    case TcpConnectFailure::kRefused:
      return "Подключение отклонено: на указанном адресе и порту нет принимающего TCP-сервера "
             "(ККТ не запущена?)";
    case TcpConnectFailure::kHostUnreachable:
      return "Узел ККТ недоступен в сети";
    case TcpConnectFailure::kOther:
      break;
  }
  return {};
}

std::string formatSocketIoResultError(std::string_view prefix) {
  std::string text(prefix);
  text += ": 0";
  return text;
}

bool isTransportRetryCommandError(std::string_view text) {
  return text == kTransportRetryCommandSignal;
}

bool isRecoverableSocketIoErrorPosixRules(std::string_view text) {
  if (text.empty()) return false;
  int code = 0;
  if (tryParseSocketErrnoCode(text, &code)) {
    for (int recoverable : kRecoverableErrorNumbers) {
      if (code == recoverable) return true;
    }
  }
  return containsRecoverablePattern(text) || containsWinsockNumber(text);
}

bool isRecoverableSocketIoErrorWinsockRules(std::string_view text) {
  if (text.empty()) return false;
  if (containsWinsockNumber(text)) return true;
  if (text.find("TCP recv failed: 0") != std::string_view::npos ||
      text.find("TCP send failed: 0") != std::string_view::npos) {
    return true;
  }
  // A number after a prefix is a Winsock code here; any code of the list would already have
  // been found above, so this only keeps the order of the rules explicit.
  int code = 0;
  if (tryParseSocketErrnoCode(text, &code) && containsWinsockNumber(std::to_string(code))) {
    return true;
  }
  return containsRecoverablePattern(text);
}

bool shouldRetryTransportOperation(std::string_view text) {
  return isTransportRetryCommandError(text) || isRecoverableSocketIoError(text);
}

bool attemptIoWithReconnect(const TransportStep& operation, const TransportStep& reconnect,
                            std::string* error) {
  std::string local;
  if (operation(&local)) return true;
  if (!isRecoverableSocketIoError(local)) {
    setError(error, local);
    return false;
  }
  // The reconnect replaces the text only when it fails with one of its own.
  if (!reconnect(&local)) {
    setError(error, local);
    return false;
  }
  if (operation(&local)) return true;
  setError(error, local);
  return false;
}

std::string finalizeRecoverableReceiveError(std::string_view message,
                                            const TransportStep& reconnect) {
  if (!isRecoverableSocketIoError(message)) return std::string(message);
  std::string reconnectError;
  if (reconnect(&reconnectError)) return std::string(kTransportRetryCommandSignal);
  return reconnectError.empty() ? std::string(message) : reconnectError;
}

}  // namespace zr24_transport
