// The libcurl client of the Linux builds. Each client holds one reference of libcurl's
// global state for its lifetime, which must not overlap with other libcurl users that
// initialise it themselves; one client is used on one thread at a time.
#pragma once

#include <string>

#include "net/http_client.h"

namespace zr24_net {

class CurlHttpClient final : public IHttpClient {
 public:
  // caBundleFile: a PEM file of certificates to trust instead of the system's store; empty
  // keeps the system's store. Certificate and host checks are always on.
  explicit CurlHttpClient(std::string caBundleFile = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse get(const HttpRequest& request) override;
  HttpResponse put(const HttpRequest& request) override;

 private:
  HttpResponse send(const HttpRequest& request, bool isPut) const;

  std::string caBundleFile_;
};

}  // namespace zr24_net
