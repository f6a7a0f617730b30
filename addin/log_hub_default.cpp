// The deliverable's log hub. Kept in a file of its own with nothing else in it, so that a
// test build of the library that defines both functions itself never pulls this one in.
#include "addin/log_hub.h"

namespace zr24_addin {

std::string logHubBaseUrl() { return "https://loghub.velantix.ru:443"; }

std::unique_ptr<zr24_net::IHttpClient> makeLogHubClient() {
  return zr24_net::createDefaultHttpClient();
}

}  // namespace zr24_addin
