// The log hub's upload slot: the JSON document that names where and how to put the log
// archive, read by the driver's own small scanner, and the "model" value of the slot
// request. Pure functions, thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zr24_net {

struct HubUploadSlot {
  std::string url;                                // where the archive is put, without the query
  std::string id;                                 // the hub's number of this upload
  std::map<std::string, std::string> headers;     // headers the put must send
  std::map<std::string, std::string> parameters;  // query parameters the put must send
};

// "DRIVER_1C" when the text is blank, else "DRIVER_1C_" + the text without surrounding
// white space.
std::string buildUploadModel(std::string_view text);

// The slot, or nothing with a Russian text in *error (when not null): a missing or empty
// "url" or "id", or "headers"/"parameters" that are not flat objects of strings. A header
// name that is not an HTTP token, or a value holding CR, LF or NUL, is refused, since it
// would forge header lines.
std::optional<HubUploadSlot> parseHubUploadSlotJson(std::string_view json, std::string* error);

}  // namespace zr24_net
