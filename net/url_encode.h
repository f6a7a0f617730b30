// Percent-encoding and query strings for the URLs of the log upload. Every HTTP client
// appends a request's query with appendQueryString. Pure functions, thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zr24_net {

// Every byte other than an ASCII letter, digit, "-", ".", "_" or "~" becomes "%" and two
// upper-case hex digits (a space is "%20", never "+"); UTF-8 is escaped byte by byte.
std::string urlEncode(std::string_view text);

// The URL with "key=value" pairs (both encoded) in map order after "?", or after "&" when
// the URL already holds a "?". An empty map leaves the URL unchanged.
std::string appendQueryString(std::string_view url, const std::map<std::string, std::string>& parameters);

}  // namespace zr24_net
