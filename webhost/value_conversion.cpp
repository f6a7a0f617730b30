/*
 * Converts between the browser's JSON values and the add-in's tVariant values, and between UTF-8
 * and UTF-16. Text and binary buffers placed in a variant come from hostAllocate, and
 * releaseTVariant gives them back through hostFree. A binary value travels in JSON as the marker
 * followed by base64, so a blob that tVariantToJson writes converts back to a blob in
 * jsonToTVariant. The optional readers pick parameters and members out of requests: they treat
 * null, [] and {} as absent and throw invalid_args for a present value of the wrong type.
 */
#include "webhost/value_conversion.h"

#include <utf8cpp/utf8.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "webhost/base64.h"
#include "webhost/host_exception.h"
#include "webhost/host_platform.h"

namespace zr24_webhost {

using namespace zr24_addin;

// Prefix of a JSON string that carries binary data; the text after it is base64.
const char kBinaryValueMarker[] = "6B765706-BAA6-4262-9A0D-985DB1774C92";

namespace {

constexpr std::size_t kMarkerLength = sizeof(kBinaryValueMarker) - 1;

// Zeroes every byte of the variant; any buffer it pointed to is dropped, not freed.
void clearVariant(tVariant* value) { std::memset(value, 0, sizeof(tVariant)); }

// True for null, [] and {}; an empty string or 0 is not empty, since jsoncpp's empty() counts only
// null, arrays and objects.
bool isEmptyJson(const Json::Value& value) { return value.empty(); }

bool setText(const std::string& utf8, tVariant* target) {
  std::u16string text;
  utf8ToUtf16(utf8, &text);
  // One unit more than the text, zeroed by hostAllocate, so the text ends in a zero.
  auto* buffer = static_cast<char16_t*>(hostAllocate((text.size() + 1) * sizeof(char16_t)));
  if (buffer == nullptr) throw std::bad_alloc();
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  // The target changes only after conversion and allocation succeed, so invalid UTF-8 or a failed
  // allocation leaves it as it was.
  clearVariant(target);
  target->value.wide.data = buffer;
  target->value.wide.length = static_cast<std::uint32_t>(text.size());
  target->type = kVtPwstr;
  return true;
}

bool setBlob(const std::string& base64, tVariant* target) {
  const std::string bytes = base64Decode(base64.data(), base64.size());
  char* buffer = nullptr;
  // Nothing decoded gives a blob with a null pointer and length 0.
  if (!bytes.empty()) {
    buffer = static_cast<char*>(hostAllocate(bytes.size()));
    if (buffer == nullptr) throw std::bad_alloc();
    std::memcpy(buffer, bytes.data(), bytes.size());
  }
  clearVariant(target);
  target->value.blob.data = buffer;
  target->value.blob.length = static_cast<std::uint32_t>(bytes.size());
  target->type = kVtBlob;
  return true;
}

}  // namespace

// A request for 0 bytes still gets one zeroed byte, so a null result signals only failure.
void* hostAllocate(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

void hostFree(void* block) { std::free(block); }

void Date::toJson(Json::Value* out) const {
  Json::Value date(Json::objectValue);
  date["year"] = year;
  date["month"] = month;
  date["day"] = day;
  date["hour"] = hour;
  date["minute"] = minute;
  date["second"] = second;
  *out = Json::Value(Json::objectValue);
  (*out)["date"] = date;
}

// tm_mon 0 gives month 1; tm_year gets 1900 added.
void Date::fromTm(const std::tm& tm) {
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  hour = tm.tm_hour;
  minute = tm.tm_min;
  second = tm.tm_sec;
}

// Example: a month of INT_MIN would overflow in month - 1 and is refused. Month 13 or day 0 pass
// through unchanged.
std::tm Date::toTm() const {
  // The fields come unchecked from the browser; only a value whose tm form cannot be an int
  // is refused, as a number out of range is.
  if (month < std::numeric_limits<int>::min() + 1 ||
      year < std::numeric_limits<int>::min() + 1900) {
    throw std::out_of_range("date out of range");
  }
  std::tm tm{};
  tm.tm_sec = second;
  tm.tm_min = minute;
  tm.tm_hour = hour;
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  return tm;
}

// Members missing from the object keep the values of a default-constructed Date. asInt throws for
// a member it cannot convert, such as a string or a number beyond 32 bits.
void Date::fromJson(const Json::Value& date) {
  *this = Date();
  const struct {
    const char* name;
    int* field;
  } members[] = {{"year", &year},     {"month", &month},   {"day", &day},
                 {"hour", &hour},     {"minute", &minute}, {"second", &second}};
  for (const auto& member : members) {
    if (date.isMember(member.name)) *member.field = date[member.name].asInt();
  }
}

bool jsonToTVariant(const Json::Value& value, tVariant* target) {
  switch (value.type()) {
    case Json::stringValue: {
      const std::string text = value.asString();
      // Example: the marker followed by base64 text becomes a blob, while the marker alone, not
      // longer than itself, stays a text.
      if (text.size() > kMarkerLength && text.compare(0, kMarkerLength, kBinaryValueMarker) == 0) {
        return setBlob(text.substr(kMarkerLength), target);
      }
      return setText(text, target);
    }
    case Json::objectValue:
      if (value.empty()) {
        clearVariant(target);
        target->type = kVtEmpty;
      } else if (value.isMember("date")) {
        Date date;
        date.fromJson(value["date"]);
        const std::tm tm = date.toTm();  // before the target changes: it may refuse the date
        clearVariant(target);
        target->value.tm = tm;
        target->type = kVtTm;
      }
      return true;  // any other object leaves the target as it was
    case Json::nullValue:
      clearVariant(target);
      target->type = kVtNull;
      return true;
    case Json::intValue: {
      const int number = value.asInt();  // throws outside 32 bits
      clearVariant(target);
      target->value.i32 = number;
      target->type = kVtI4;
      return true;
    }
    case Json::realValue:
      clearVariant(target);
      target->value.r8 = value.asDouble();
      target->type = kVtR8;
      return true;
    case Json::booleanValue:
      clearVariant(target);
      target->value.boolean = value.asBool();
      target->type = kVtBool;
      return true;
    // An array or a uintValue number is refused and leaves the target untouched.
    default:
      return false;
  }
}

bool tVariantToJson(const tVariant& value, Json::Value* out) {
  switch (value.type) {
    case kVtTm: {
      Date date;
      date.fromTm(value.value.tm);
      date.toJson(out);
      return true;
    }
    case kVtPstr: {
      // Read to the first zero byte, and never past the stored length.
      const char* text = value.value.narrow.data;
      std::size_t length = 0;
      if (text != nullptr) {
        // Example: data "ab\0c" with length 4 gives "ab"; a null pointer gives an empty text.
        const void* zero = std::memchr(text, 0, value.value.narrow.length);
        length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                                 : value.value.narrow.length;
      }
      std::string utf8;
      ansiToUtf8(text, length, &utf8);
      *out = Json::Value(utf8);
      return true;
    }
    case kVtBool:
      *out = Json::Value(value.value.boolean);
      return true;
    case kVtPwstr: {
      std::string utf8;
      if (value.value.wide.data != nullptr) {
        utf16ToUtf8(value.value.wide.data, static_cast<long>(value.value.wide.length), &utf8);
      }
      *out = Json::Value(utf8);
      return true;
    }
    // The mirror of setBlob: the marker and the base64 of the bytes, where a null pointer encodes
    // as no bytes.
    case kVtBlob: {
      const auto* bytes = reinterpret_cast<const unsigned char*>(value.value.blob.data);
      *out = Json::Value(std::string(kBinaryValueMarker) +
                         base64Encode(bytes, bytes == nullptr ? 0 : value.value.blob.length));
      return true;
    }
    case kVtEmpty:
      *out = Json::Value(Json::objectValue);
      return true;
    case kVtNull:
      *out = Json::Value();
      return true;
    case kVtI4:
    case kVtInt:
      *out = Json::Value(static_cast<Json::Int>(value.value.i32));
      return true;
    case kVtUi4:
    case kVtUint:
      *out = Json::Value(static_cast<Json::UInt>(value.value.u32));
      return true;
    case kVtR4:
      *out = Json::Value(static_cast<double>(value.value.r4));
      return true;
    case kVtR8:
      *out = Json::Value(value.value.r8);
      return true;
    // Any other type is refused; tVariantsToJsonArray then puts null in its place.
    default:
      return false;
  }
}

void releaseTVariant(tVariant* value) {
  // Text and blob buffers go back through hostFree, matching hostAllocate in setText and setBlob;
  // then the whole variant is zeroed, pointer included.
  switch (value->type) {
    case kVtPstr:
    case kVtPwstr:
    case kVtBlob:
      hostFree(value->value.wide.data);
      break;
    case kVtVariant:
      if (value->value.variant != nullptr) releaseTVariant(value->value.variant);
      return;
    default:
      break;
  }
  clearVariant(value);
}

void utf8ToUtf16(const std::string& text, std::u16string* out, bool append) {
  // Converted into a local first: when utf8cpp throws on invalid input, *out stays as it was and
  // the error goes on as lib_exception with code 0.
  std::u16string converted;
  try {
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(converted));
  } catch (const utf8::exception& e) {
    throw lib_exception(e.what(), 0);
  }
  if (append) {
    out->append(converted);
  } else {
    *out = std::move(converted);
  }
}

void utf16ToUtf8(const char16_t* text, long length, std::string* out, bool append) {
  // A zero or negative length gives an empty text without reading `text`, which may then be null;
  // with append the output stays as it was.
  if (length <= 0) {
    if (!append) out->clear();
    return;
  }
  std::string converted;
  try {
    utf8::utf16to8(text, text + length, std::back_inserter(converted));
  } catch (const utf8::exception& e) {
    throw lib_exception(e.what(), 0);
  }
  if (append) {
    out->append(converted);
  } else {
    *out = std::move(converted);
  }
}

void ansiToUtf8(const char* text, std::size_t length, std::string* out, bool append) {
  // 8-bit texts go through ansiToUtf16, which on Linux reads them as UTF-8; a null pointer gives
  // an empty text.
  const std::u16string wide = text == nullptr ? std::u16string() : ansiToUtf16(text, length);
  utf16ToUtf8(wide.data(), static_cast<long>(wide.size()), out, append);
}

std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  utf8ToUtf16(text, &out);
  return out;
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  utf16ToUtf8(text.data(), static_cast<long>(text.size()), &out);
  return out;
}

void jsonFromUtf16(const char16_t* text, Json::Value* out) {
  std::string utf8;
  if (text != nullptr) {
    // The text ends at its first zero unit.
    const std::u16string_view view(text);
    utf16ToUtf8(view.data(), static_cast<long>(view.size()), &utf8);
  }
  *out = Json::Value(utf8);
}

void jsonArrayToTVariants(const Json::Value& array, std::vector<tVariant>* list) {
  // Only the first min(array size, list size) slots are converted. Extra elements are ignored, and
  // extra variants and those jsonToTVariant refuses keep their value.
  for (Json::ArrayIndex i = 0; i < array.size() && i < list->size(); ++i) {
    jsonToTVariant(array[i], &(*list)[i]);
  }
}

void tVariantsToJsonArray(const std::vector<tVariant>& list, Json::Value* out) {
  *out = Json::Value(Json::arrayValue);
  for (const tVariant& value : list) {
    Json::Value converted;
    if (!tVariantToJson(value, &converted)) converted = Json::Value();
    out->append(converted);
  }
}

OptionalText optionalStringParam(const Json::Value& array, Json::ArrayIndex index) {
  OptionalText result;
  // Example: for params ["a", null], index 0 gives "a" and indexes 1 and 2 are absent; a 5 at
  // index 0 throws invalid_args.
  if (!array.isArray() || index >= array.size() || isEmptyJson(array[index])) return result;
  if (!array[index].isString()) throw invalid_args();
  result.present = true;
  result.utf8 = array[index].asString();
  utf8ToUtf16(result.utf8, &result.text);
  return result;
}

OptionalValue optionalParam(const Json::Value& array, Json::ArrayIndex index) {
  OptionalValue result;
  if (!array.isArray() || index >= array.size() || isEmptyJson(array[index])) return result;
  result.present = true;
  result.value = array[index];
  return result;
}

OptionalText optionalStringMember(const Json::Value& object, const char* name) {
  OptionalText result;
  if (!object.isObject() || !object.isMember(name) || isEmptyJson(object[name])) return result;
  if (!object[name].isString()) throw invalid_args();
  result.present = true;
  result.utf8 = object[name].asString();
  utf8ToUtf16(result.utf8, &result.text);
  return result;
}

OptionalValue optionalMember(const Json::Value& object, const char* name) {
  OptionalValue result;
  if (!object.isObject() || !object.isMember(name) || isEmptyJson(object[name])) return result;
  result.present = true;
  result.value = object[name];
  return result;
}

OptionalValue optionalArrayMember(const Json::Value& object, const char* name) {
  OptionalValue result;
  // Unlike the other readers, a member that is null or {} throws instead of being absent, while []
  // is present and empty. The elements are copied one by one into a fresh array.
  if (!object.isObject() || !object.isMember(name)) return result;
  if (!object[name].isArray()) throw invalid_args();
  result.present = true;
  result.value = Json::Value(Json::arrayValue);
  for (const Json::Value& element : object[name]) result.value.append(element);
  return result;
}

}  // namespace zr24_webhost
