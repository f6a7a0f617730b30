// Date conversions between 1C's forms (YYYY-MM-DD, DD.MM.YYYY) and the register's digit
// strings. Towards the register an unexpected form passes unchanged; towards 1C it gives an
// empty text. No calendar check anywhere.
#include <algorithm>
#include <cstdio>

#include "driver/reply_fields.h"
#include "driver/zr24_encoding.h"

namespace zr24_driver {
namespace {

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller has tested that the digits are there, so the reading cannot fail.
int digitsValue(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  reply::toInt(text.substr(pos, count), &value);
  return value;
}

bool isIsoDate(std::string_view text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-';
}

bool isDottedDate(std::string_view text) {
  return text.size() == 10 && text[2] == '.' && text[5] == '.';
}

std::string concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  return text.append(a).append(b).append(c);
}

struct Calendar {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads a ddmmyy or ddmmyyyy date; false for another form, a year below 1900 or a day or
// month out of range.
bool readCompactDate(std::string_view date, Calendar* out) {
  if (!allDigits(date) || (date.size() != 6 && date.size() != 8)) return false;
  out->day = digitsValue(date, 0, 2);
  out->month = digitsValue(date, 2, 2);
  if (date.size() == 6) {
    out->year = 2000 + digitsValue(date, 4, 2);
  } else {
    out->year = digitsValue(date, 4, 4);
    if (out->year < 1900) return false;
  }
  return out->day >= 1 && out->day <= 31 && out->month >= 1 && out->month <= 12;
}

// An HHMMSS time; a part out of range is written as 0. False when a character is no digit.
bool readCompactTime(std::string_view time, Calendar* out) {
  if (!allDigits(time)) return false;
  const int hour = digitsValue(time, 0, 2);
  const int minute = digitsValue(time, 2, 2);
  const int second = digitsValue(time, 4, 2);
  out->hour = hour <= 23 ? hour : 0;
  out->minute = minute <= 59 ? minute : 0;
  out->second = second <= 59 ? second : 0;
  return true;
}

std::string formatIsoDate(const Calendar& c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buffer;
}

std::string formatIsoTime(const Calendar& c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buffer;
}

}  // namespace

std::string correctionDateToZr24(std::string_view text) {
  if (text.size() < 10) return std::string(text);
  if (text[4] == '-' && text[7] == '-') {
    return concat(text.substr(8, 2), text.substr(5, 2), text.substr(2, 2));
  }
  if (isDottedDate(text)) return concat(text.substr(0, 2), text.substr(3, 2), text.substr(8, 2));
  return std::string(text);
}

std::string operationalDateTimeToZr24(std::string_view text) {
  if (text.size() < 10) return std::string(text);
  const std::size_t t = text.find('T');
  const std::string_view date = text.substr(0, t);
  if (!isIsoDate(date)) return std::string(text);
  std::string result = concat(date.substr(8, 2), date.substr(5, 2), date.substr(2, 2));
  if (t != std::string_view::npos) {
    const std::string_view time = text.substr(t + 1);
    // Only hours and minutes go to the register; seconds, fractions and zone are dropped.
    if (time.size() >= 5 && time[2] == ':') {
      result.append(time.substr(0, 2)).append(time.substr(3, 2));
    }
  }
  return result;
}

std::string industryDateToZr24(std::string_view text) {
  if (isDottedDate(text)) return concat(text.substr(0, 2), text.substr(3, 2), text.substr(6, 4));
  if (isIsoDate(text)) return concat(text.substr(8, 2), text.substr(5, 2), text.substr(0, 4));
  return std::string(text);
}

std::string zr24DateTimeToIso(std::string_view date, std::string_view time) {
  if (isIsoDate(date)) return std::string(date) + "T00:00:00";
  Calendar c;
  if (date.size() == 12 && time.empty() && allDigits(date)) {
    // ddmmyyHHMMSS in one field.
    time = date.substr(6);
    date = date.substr(0, 6);
  }
  if (!readCompactDate(date, &c)) return std::string();
  std::string clock;
  if (time.empty()) {
    clock = "00:00:00";
  } else if (time.size() == 6) {
    if (!readCompactTime(time, &c)) return std::string();
    clock = formatIsoTime(c);
  } else if (time.size() == 8) {
    // An HH:MM:SS text is taken as it is; another 8-character shape means midnight.
    clock = (time[2] == ':' && time[5] == ':') ? std::string(time) : std::string("00:00:00");
  } else {
    return std::string();
  }
  return formatIsoDate(c) + "T" + clock;
}

}  // namespace zr24_driver
