// The log hub of the test build of the add-in library: the base address and the CA file
// of a local test hub, read from the file the test writes (ZR24_TEST_LOG_HUB_FILE, a path
// fixed when this test library is built): line 1 the base address, line 2 the CA file.
// Without that file the address is a port nothing listens on.
#include <fstream>
#include <string>

#include "addin/log_hub.h"
#include "net/http_client_curl.h"

namespace zr24_addin {

namespace {

std::string line(int index) {
  std::ifstream in(ZR24_TEST_LOG_HUB_FILE);
  std::string text;
  for (int i = 0; i <= index && std::getline(in, text); ++i) {
  }
  return in ? text : std::string();
}

}  // namespace

std::string logHubBaseUrl() {
  const std::string url = line(0);
  return url.empty() ? std::string("https://127.0.0.1:1") : url;
}

std::unique_ptr<zr24_net::IHttpClient> makeLogHubClient() {
  return std::make_unique<zr24_net::CurlHttpClient>(line(1));
}

}  // namespace zr24_addin
