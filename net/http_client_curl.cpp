#include "net/http_client_curl.h"

#include <curl/curl.h>

#include <limits>

#include "net/url_encode.h"

namespace zr24_net {
namespace {

constexpr char kUserAgent[] = "Velantix ZR24 Driver/1.0";
// A slot's URL comes from the hub: it must not be able to reach files, mail or other
// services that libcurl also speaks.
constexpr char kAllowedProtocols[] = "http,https";

constexpr char kBodyTooLargeError[] =
    "HTTP response body larger than 16777216 bytes; transfer aborted";
constexpr char kBodyOutOfMemoryError[] =
    "Out of memory for the HTTP response body; transfer aborted";
static_assert(kMaxHttpResponseBodyBytes == 16777216, "the text above names the limit");

// Where the write callback puts the body, and why it stopped taking bytes.
struct BodySink {
  std::string* body = nullptr;
  const char* failure = nullptr;  // one of the texts above once the transfer was aborted
};

// Taking fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
// Nothing may be thrown from here: libcurl's C frames lie between this and the caller.
std::size_t curlWriteCallback(char* data, std::size_t size, std::size_t count,
                              void* target) noexcept {
  auto* sink = static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;  // libcurl passes size 1
  if (bytes > kMaxHttpResponseBodyBytes - sink->body->size()) {
    sink->failure = kBodyTooLargeError;
    return 0;
  }
  try {
    sink->body->append(data, bytes);
  } catch (...) {
    sink->failure = kBodyOutOfMemoryError;
    return 0;
  }
  return bytes;
}

// CURLOPT_TIMEOUT takes a long, which is 32 bits on i386.
long toCurlTimeout(std::int64_t seconds) {
  if (seconds <= 0) {
    return 0;
  }
  if (seconds > std::numeric_limits<long>::max()) {
    return std::numeric_limits<long>::max();
  }
  return static_cast<long>(seconds);
}

class CurlHandle {
 public:
  CurlHandle() : handle_(curl_easy_init()) {}
  ~CurlHandle() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::string caBundleFile) : caBundleFile_(std::move(caBundleFile)) {
  curl_global_init(CURL_GLOBAL_ALL);
}

CurlHttpClient::~CurlHttpClient() { curl_global_cleanup(); }

HttpResponse CurlHttpClient::get(const HttpRequest& request) { return send(request, false); }

HttpResponse CurlHttpClient::put(const HttpRequest& request) { return send(request, true); }

HttpResponse CurlHttpClient::send(const HttpRequest& request, bool isPut) const {
  HttpResponse response;
  CurlHandle handle;
  CURL* curl = handle.get();
  if (curl == nullptr) {
    response.error = "curl_easy_init failed";
    return response;
  }
  const std::string url = appendQueryString(request.url, request.query);
  CurlHeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!headers.append(name + ": " + value)) {
      response.error = "curl_slist_append failed";
      return response;
    }
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curlWriteCallback);
  BodySink sink;
  sink.body = &response.body;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, toCurlTimeout(request.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  if (!caBundleFile_.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caBundleFile_.c_str());
  }
  if (isPut) {
    // An empty body still needs a valid pointer: a null one would make libcurl read the
    // request from a callback instead.
    static const char kEmptyBody[1] = {0};
    const char* bodyBytes =
        request.body.empty() ? kEmptyBody : reinterpret_cast<const char*>(request.body.data());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodyBytes);
  }
  const CURLcode result = curl_easy_perform(curl);
  if (sink.failure != nullptr) {
    // A partial body would only mislead; as text of a failure it could be megabytes long.
    std::string().swap(response.body);
    response.error = sink.failure;
    return response;
  }
  if (result != CURLE_OK) {
    response.error = curl_easy_strerror(result);
    return response;
  }
  long statusCode = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &statusCode);
  response.ok = true;
  response.statusCode = statusCode;
  return response;
}

std::unique_ptr<IHttpClient> createDefaultHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace zr24_net
