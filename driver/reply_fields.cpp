#include "driver/reply_fields.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "driver/ffd_capability.h"

namespace zr24_driver::reply {
namespace {

// White space as strtod skips it in the "C" locale.
bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The unsigned part of a number, as strtod reads it after the sign. false when no number
// starts here or its value is out of range (overflow, or a decimal below the normal range,
// which strtod reports as a range error).
bool readUnsignedNumber(const char* start, const char* end, double* out) {
  if (end - start >= 2 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
    const char* const digits = start + 2;
    const bool hasHexDigit = (digits < end && isHexDigit(*digits)) ||
                             (end - digits >= 2 && digits[0] == '.' && isHexDigit(digits[1]));
    if (!hasHexDigit) {
      *out = 0.0;  // "0x" alone: strtod reads the "0"
      return true;
    }
    const std::from_chars_result r = std::from_chars(digits, end, *out, std::chars_format::hex);
    return r.ec == std::errc() && !std::isinf(*out);
  }
  const std::from_chars_result r = std::from_chars(start, end, *out, std::chars_format::general);
  if (r.ec != std::errc()) return false;
  // from_chars hands back a subnormal value where strtod reports the range error.
  return std::fpclassify(*out) != FP_SUBNORMAL;
}

}  // namespace

std::vector<std::string> splitFs(std::string_view data) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t separator = data.find(kFieldSeparator, start);
    if (separator == std::string_view::npos) {
      fields.emplace_back(data.substr(start));
      return fields;
    }
    fields.emplace_back(data.substr(start, separator - start));
    start = separator + 1;
  }
}

std::vector<std::string> fieldsFromResponse(std::string_view data,
                                            std::optional<std::string_view> echo) {
  std::vector<std::string> fields = splitFs(data);
  if (echo.has_value() && !fields.empty() && fields.front() == *echo) {
    fields.erase(fields.begin());
  }
  return fields;
}

std::string firstReplyField(std::string_view data, std::optional<std::string_view> echo) {
  std::vector<std::string> fields = fieldsFromResponse(data, echo);
  return fields.empty() ? std::string() : std::move(fields.front());
}

std::string dropRequestEchoIfPresent(std::string_view data) {
  const std::size_t separator = data.find(kFieldSeparator);
  if (separator == std::string_view::npos) return std::string(data);
  return std::string(data.substr(separator + 1));
}

bool toInt(std::string_view text, int* out) {
  const std::size_t digits = (!text.empty() && text.front() == '-') ? 1 : 0;
  if (digits == text.size()) return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (!isDigit(text[i])) return false;
  }
  int value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value, 10);
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = value;
  return true;
}

void toDouble(std::string_view text, double* out) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars would take a second sign of its own; strtod takes one only.
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return;
  double value = 0.0;
  if (!readUnsignedNumber(text.data() + i, text.data() + text.size(), &value)) return;
  *out = negative ? -value : value;
}

std::string extractFfdVersionFn(std::string_view reply) {
  const std::vector<std::string> fields = fieldsFromResponse(reply, "14");
  return fields.size() >= 3 ? toBpoFfdVersionFn(fields[2]) : std::string();
}

std::string extractFfdVersionKkt(std::string_view reply) {
  const std::vector<std::string> fields = fieldsFromResponse(reply, "14");
  return fields.size() >= 5 ? toBpoFfdVersionKkt(fields[4]) : std::string();
}

}  // namespace zr24_driver::reply
