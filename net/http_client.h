// The small HTTP interface of the log upload. Each platform has its own client behind it,
// made by createDefaultHttpClient (http_client_curl.cpp on Linux). A client is used on
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zr24_net {

struct HttpRequest {
  std::string url;                            // absolute, without the query
  std::map<std::string, std::string> headers;  // sent as "name: value", in map order
  std::map<std::string, std::string> query;    // appended with appendQueryString
  std::vector<std::uint8_t> body;              // sent by put only
  std::int64_t timeoutSeconds = 0;             // limit of the whole exchange
};

struct HttpResponse {
  bool ok = false;               // a response arrived, whatever its status
  std::int64_t statusCode = 0;   // 0 when no response arrived
  std::string body;              // raw bytes of the response body
  std::string error;             // why no response arrived; empty when ok
};

// The most of a response body a client keeps; a longer body ends the exchange as a failure
// with no response. Far above any answer of the log hub.
constexpr std::size_t kMaxHttpResponseBodyBytes = 16 << 20;

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // One exchange each; they block until it ends and never throw for network or HTTP
  // failures: those are reported in the response.
  virtual HttpResponse get(const HttpRequest& request) = 0;
  virtual HttpResponse put(const HttpRequest& request) = 0;
};

// The platform's client, trusting the system's certificate store.
std::unique_ptr<IHttpClient> createDefaultHttpClient();

}  // namespace zr24_net
