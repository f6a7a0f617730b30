/*
 * Percent-encodes text with a fixed unreserved set and appends encoded key=value pairs to a URL.
 * appendQueryString runs urlEncode on both key and value, so an '&' or '=' inside either cannot
 * break the query's structure.
 */
#include "net/url_encode.h"

namespace zr24_net {
namespace {

// Decided on the byte value itself: a locale set by the host must not change the URL.
bool isUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string urlEncode(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (isUnreserved(byte)) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      // Example: a space (0x20) becomes "%20", and the byte 0xD0 becomes "%D0".
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string appendQueryString(std::string_view url, const std::map<std::string, std::string>& parameters) {
  std::string result(url);
  if (parameters.empty()) {
    return result;
  }
  // Any '?' already in the URL means a query exists, so the first pair joins it with '&'.
  char separator = url.find('?') == std::string_view::npos ? '?' : '&';
  for (const auto& [key, value] : parameters) {
    result.push_back(separator);
    result += urlEncode(key);
    result.push_back('=');
    result += urlEncode(value);
    separator = '&';
  }
  return result;
}

}  // namespace zr24_net
