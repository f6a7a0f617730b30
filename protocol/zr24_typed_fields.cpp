// Typed command fields and the readers of reply fields. Numbers never pass through the
// process locale: the host application may run with a comma-decimal or grouping locale.
#include <charconv>
#include <limits>
#include <type_traits>

#include "base/error_text.h"
#include "base/local_time.h"
#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {
namespace {


// Separator between the fields of a command's parameters and of reply data; the splitters below
// cut on it and on nothing else.
constexpr char kFs = 0x1C;
constexpr int kDoubleSignificantDigits = 15;

template <typename Integer>
std::string integerText(Integer value) {
  // Thirty-two bytes hold any integer up to 64 bits (twenty digits and a sign), so to_chars cannot
  // run out of room and result.ptr always marks the end of the text.
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// printf's %.15g in the classic conventions, whatever locale the process runs with.
std::string doubleText(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof(buffer), value, std::chars_format::general, kDoubleSignificantDigits);
  return std::string(buffer, result.ptr);
}

std::string formatTm(const std::tm& value, const char* pattern) {
  char buffer[64];
  // strftime returns 0 when the text would not fit in 64 bytes, and the field is then empty.
  const std::size_t length = std::strftime(buffer, sizeof(buffer), pattern, &value);
  return std::string(buffer, length);
}

// Day, month and year all zero means a date that was never set, since day 0 is no calendar day;
// such a date is sent as an empty field.
bool isUnsetDate(const std::tm& value) {
  return value.tm_mday == 0 && value.tm_mon == 0 && value.tm_year == 0;
}

std::string timePointText(const Zr24TimePoint& point) {
  // duration_cast truncates toward zero, also before the epoch.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch());
  std::tm local{};
  // When the seconds cannot be turned into local calendar time, the field goes out empty.
  if (!zr24_base::localCalendarTime(static_cast<std::time_t>(seconds.count()), &local)) return {};
  // Twelve digits: day, month, two-digit year, hour, minute, second.
  return formatTm(local, "%d%m%y%H%M%S");
}

// The same characters std::isspace accepts in the classic locale, tested without the process
// locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Fails only for a null out; every alternative of the variant has a text form.
bool toStringParam(const TypedParam& param, std::string* out) {
  if (out == nullptr) return false;
  *out = std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) {
          return value ? "1" : "0";
        } else if constexpr (std::is_integral_v<T>) {
          return integerText(value);
        } else if constexpr (std::is_same_v<T, double>) {
          return doubleText(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<T, Zr24Date>) {
          return isUnsetDate(value.value) ? std::string() : formatTm(value.value, "%d%m%y");
        } else if constexpr (std::is_same_v<T, Zr24Date8>) {
          // Same as Zr24Date but with the four-digit year, eight digits in all.
          return isUnsetDate(value.value) ? std::string() : formatTm(value.value, "%d%m%Y");
        } else if constexpr (std::is_same_v<T, Zr24Time>) {
          // A time has no unset form: a zeroed value is sent as "000000".
          return formatTm(value.value, "%H%M%S");
        } else {
          static_assert(std::is_same_v<T, Zr24TimePoint>);
          return timePointText(value);
        }
      },
      param);
  return true;
}

// Every parameter is turned into text before anything is sent, so one that fails refuses the whole
// command and nothing reaches the transport.
bool Zr24Protocol::executeCommandTyped(zr24_transport::ITransport& transport, std::uint8_t command,
                                       const std::vector<TypedParam>& params,
                                       std::string* responseData, std::string* error,
                                       Zr24ExecOptions options) const {
  std::vector<std::string> fields;
  fields.reserve(params.size());
  for (const TypedParam& param : params) {
    std::string text;
    if (!toStringParam(param, &text)) {
      return commands::refuseBeforeSending(transport, error,
                                           "Failed to serialize typed ZR24 parameter", command);
    }
    fields.push_back(std::move(text));
  }
  return executeCommand(transport, command, fields, responseData, error, options);
}

// Always returns at least one field: empty data gives one empty field, and "a" FS gives "a" and
// "". N separators give N+1 fields.
std::vector<std::string> splitZr24Fields(const std::string& data) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t separator = data.find(kFs, begin);
    if (separator == std::string::npos) {
      fields.push_back(data.substr(begin));
      return fields;
    }
    fields.push_back(data.substr(begin, separator - begin));
    begin = separator + 1;
  }
}

std::string zr24FirstField(std::string_view data) {
  return std::string(data.substr(0, data.find(kFs)));
}

// Drops the first field, the echo of the request; data with no FS comes back whole rather than
// empty.
std::string zr24DataAfterRequestEcho(std::string_view data) {
  const std::size_t separator = data.find(kFs);
  if (separator == std::string_view::npos) return std::string(data);
  return std::string(data.substr(separator + 1));
}

bool parseIntFieldStrict(std::string_view text, int* value) {
  if (text.empty() || value == nullptr) return false;
  // Only an optional '-' and digits pass; "+5", " 5" and a lone "-" are refused, and from_chars
  // still refuses values outside int such as "2147483648".
  const std::size_t digitsBegin = text[0] == '-' ? 1 : 0;
  if (digitsBegin == text.size()) return false;
  for (std::size_t i = digitsBegin; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  int parsed = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
  if (result.ec != std::errc() || result.ptr != end) return false;
  *value = parsed;
  return true;
}

// Leading blanks and a '+' are skipped and anything after the digits is ignored: " +12x" gives 12.
bool parseIntFieldLenient(std::string_view text, int* value) {
  if (value == nullptr) return false;
  std::size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  // from_chars takes no "+", so the sign is read here.
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  long long magnitude = 0;
  std::size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    magnitude = magnitude * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
    // The limit is INT_MAX + 1 so that "-2147483648" still fits, and magnitude stays far from
    // overflowing long long.
    if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (digits == 0) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  // A positive 2147483648 passed the loop's limit and is refused here.
  if (signedValue > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(signedValue);
  return true;
}

bool parseZr24DateDdmmyy(std::string_view text, std::tm* value) {
  if (text.size() < 6 || value == nullptr) return false;
  int day = 0;
  int month = 0;
  int year = 0;
  if (!parseIntFieldStrict(text.substr(0, 2), &day) ||
      !parseIntFieldStrict(text.substr(2, 2), &month) ||
      !parseIntFieldStrict(text.substr(4, 2), &year)) {
    return false;
  }
  value->tm_mday = day;
  value->tm_mon = month - 1;
  // Two-digit years 00 to 99 become 2000 to 2099; day and month are not range-checked, and the
  // other tm fields are left as the caller set them.
  value->tm_year = year + 100;
  return true;
}

}  // namespace zr24_protocol
