// Where "SendLogs" sends the logs: the maker's log hub and the HTTP client that reaches it.
// The add-in library uses the definitions of log_hub_default.cpp; a test build of the
// library may link its own pair, aimed at a local test hub, in their place.
#pragma once

#include <memory>
#include <string>

#include "net/http_client.h"

namespace zr24_addin {

// Scheme, host and explicit port, no path.
std::string logHubBaseUrl();
std::unique_ptr<zr24_net::IHttpClient> makeLogHubClient();

}  // namespace zr24_addin
