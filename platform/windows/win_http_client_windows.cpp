// The HTTP client of the Windows build over WinHTTP: one synchronous set of handles (root,
// connection, request) per exchange, nothing kept between calls. Certificate checks are
// WinHTTP's own; nothing here relaxes them.
#include <windows.h>
#include <winhttp.h>

#include <climits>
#include <memory>
#include <new>
#include <string>

#include "net/http_client.h"
#include "net/url_encode.h"

namespace zr24_net {
namespace {

constexpr wchar_t kUserAgent[] = L"Velantix ZR24 Driver/1.0";
constexpr DWORD kHostChars = 256;
constexpr DWORD kPathChars = 2048;
constexpr DWORD kExtraChars = 2048;
static_assert(kMaxHttpResponseBodyBytes == 16777216, "the body texts name the limit");

// Closes a WinHTTP handle when it leaves scope, so every path closes what it opened.
class ScopedInternetHandle {
 public:
  explicit ScopedInternetHandle(HINTERNET handle) : handle_(handle) {}
  ~ScopedInternetHandle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  ScopedInternetHandle(const ScopedInternetHandle&) = delete;
  ScopedInternetHandle& operator=(const ScopedInternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

struct CrackedUrl {
  std::wstring host;
  std::wstring path;  // the URL path followed by the query (WinHTTP's "extra information")
  INTERNET_PORT port = 0;
  bool secure = false;
};

// The text up to its first NUL as UTF-16; empty when it is empty or not valid UTF-8.
std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), units) <= 0) return {};
  wide.resize(static_cast<std::size_t>(units - 1));  // the terminator
  return wide;
}

bool crackHttpUrl(const std::wstring& url, CrackedUrl* cracked) {
  wchar_t host[kHostChars] = {};
  wchar_t path[kPathChars] = {};
  wchar_t extra[kExtraChars] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostChars;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathChars;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kExtraChars;
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  cracked->host.assign(host, parts.dwHostNameLength);
  cracked->path.assign(path, parts.dwUrlPathLength);
  cracked->path.append(extra, parts.dwExtraInfoLength);
  cracked->port = parts.nPort;
  cracked->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

// WinHTTP takes its time-outs as 32-bit milliseconds; the request carries 64-bit seconds.
int toWinHttpTimeoutMs(std::int64_t seconds) {
  if (seconds <= 0) return 0;
  if (seconds > INT_MAX / 1000) return INT_MAX;
  return static_cast<int>(seconds * 1000);
}

std::wstring buildHeaderBlock(const std::map<std::string, std::string>& headers) {
  std::wstring block;
  for (const auto& [name, value] : headers) {
    block += utf8ToWide(name);
    block += L": ";
    block += utf8ToWide(value);
    block += L"\r\n";
  }
  return block;
}

// Reads the body until WinHTTP has no more; a failing query or read ends it with what came
// so far. False with the text when the body grows past kMaxHttpResponseBodyBytes or memory
// runs out: the exchange then counts as having no response, as with every client.
bool readBody(HINTERNET request, std::string* body, std::string* failure) {
  DWORD available = 0;
  while (::WinHttpQueryDataAvailable(request, &available) && available > 0) {
    if (available > kMaxHttpResponseBodyBytes - body->size()) {
      *failure = "HTTP response body larger than 16777216 bytes; transfer aborted";
      return false;
    }
    const std::size_t start = body->size();
    try {
      body->resize(start + available);
    } catch (const std::bad_alloc&) {
      *failure = "Out of memory for the HTTP response body; transfer aborted";
      return false;
    }
    DWORD read = 0;
    const BOOL readOk = ::WinHttpReadData(request, body->data() + start, available, &read);
    body->resize(start + (readOk ? read : 0));
    if (!readOk || read == 0) break;
  }
  return true;
}

class WinHttpClient final : public IHttpClient {
 public:
  HttpResponse get(const HttpRequest& request) override { return send(L"GET", request); }
  HttpResponse put(const HttpRequest& request) override { return send(L"PUT", request); }

 private:
  static HttpResponse send(const wchar_t* method, const HttpRequest& request);
};

HttpResponse WinHttpClient::send(const wchar_t* method, const HttpRequest& request) {
  HttpResponse response;
  CrackedUrl url;
  if (!crackHttpUrl(utf8ToWide(appendQueryString(request.url, request.query)), &url)) {
    response.error = "Некорректный URL";
    return response;
  }
  ScopedInternetHandle root(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (root.get() == nullptr) {
    response.error = "WinHttpOpen failed";
    return response;
  }
  const int timeoutMs = toWinHttpTimeoutMs(request.timeoutSeconds);
  ::WinHttpSetTimeouts(root.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  ScopedInternetHandle connection(::WinHttpConnect(root.get(), url.host.c_str(), url.port, 0));
  if (connection.get() == nullptr) {
    response.error = "WinHttpConnect failed";
    return response;
  }
  ScopedInternetHandle exchange(::WinHttpOpenRequest(
      connection.get(), method, url.path.c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0));
  if (exchange.get() == nullptr) {
    response.error = "WinHttpOpenRequest failed";
    return response;
  }
  // WinHttpSetTimeouts leaves the wait for the response head to an option of its own
  // (90 s on Windows, no limit under wine); the request's time-out bounds it as well.
  DWORD responseTimeoutMs = static_cast<DWORD>(timeoutMs);
  ::WinHttpSetOption(exchange.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeoutMs,
                     sizeof(responseTimeoutMs));
  const std::wstring headers = buildHeaderBlock(request.headers);
  const DWORD bodyBytes = static_cast<DWORD>(request.body.size());
  LPVOID body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA
                                     : const_cast<std::uint8_t*>(request.body.data());
  const bool exchanged =
      ::WinHttpSendRequest(exchange.get(),
                           headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                           headers.empty() ? 0 : static_cast<DWORD>(-1L), body, bodyBytes,
                           bodyBytes, 0) &&
      ::WinHttpReceiveResponse(exchange.get(), nullptr);
  if (!exchanged) {
    response.error = "Ошибка отправки/получения WinHTTP";
    return response;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  ::WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                        WINHTTP_NO_HEADER_INDEX);
  std::string received;
  std::string failure;
  if (!readBody(exchange.get(), &received, &failure)) {
    response.error = failure;
    return response;
  }
  response.statusCode = status;
  response.body = std::move(received);
  response.ok = true;
  return response;
}

}  // namespace

std::unique_ptr<IHttpClient> createDefaultHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace zr24_net
