// Conversions between the browser's JSON values and the Native API's tVariant: dates,
// binary values (a marker followed by base64), texts in UTF-8, UTF-16 and the ANSI code
// page, whole parameter lists, and the readers of optional request parameters. Buffers put
// into a tVariant come from the host heap (hostAllocate), which releaseTVariant frees and
// from which the adapter's memory manager serves the add-in. Stateless; any thread.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "addin/native_api.h"

namespace zr24_webhost {

using zr24_addin::tVariant;

// The text that starts a binary value in a JSON string.
extern const char kBinaryValueMarker[];

// Zero-filled bytes from the host heap; null when the heap refuses.
void* hostAllocate(std::size_t bytes);
void hostFree(void* block);

class ScriptableObjectBase {
 public:
  virtual void toJson(Json::Value* out) const = 0;
  virtual ~ScriptableObjectBase() = default;
};

// A calendar date and time as the browser sends it: {"date": {"year", ...}}.
class Date final : public ScriptableObjectBase {
 public:
  void toJson(Json::Value* out) const override;
  void fromTm(const std::tm& tm);
  // Throws std::out_of_range (no lib_exception) when month - 1 or year - 1900 would not fit
  // an int; other values pass unchecked.
  std::tm toTm() const;
  // Reads the members that are present; the others stay 0. No range is tested. Throws the
  // JSON library's exception for a member that is not a 32-bit number.
  void fromJson(const Json::Value& date);

  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// False when the value has no tVariant form (arrays, numbers above the signed 64-bit
// range); the target then keeps what it held. A signed number outside 32 bits and a
// malformed date throw the JSON library's exception, a date without a tm form
// std::out_of_range; bad UTF-8 throws lib_exception.
bool jsonToTVariant(const Json::Value& value, tVariant* target);
// False for type codes that have no JSON form; *out is replaced otherwise.
bool tVariantToJson(const tVariant& value, Json::Value* out);
// Frees the buffer of a text or blob value (the value behind VTYPE_VARIANT) and empties it.
void releaseTVariant(tVariant* value);

// Throw lib_exception with the conversion library's text for malformed input.
void utf8ToUtf16(const std::string& text, std::u16string* out, bool append = false);
void utf16ToUtf8(const char16_t* text, long length, std::string* out, bool append = false);
void ansiToUtf8(const char* text, std::size_t length, std::string* out, bool append = false);
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);
// The JSON string of a zero-terminated UTF-16 text; "" for null.
void jsonFromUtf16(const char16_t* text, Json::Value* out);

void jsonArrayToTVariants(const Json::Value& array, std::vector<tVariant>* list);
void tVariantsToJsonArray(const std::vector<tVariant>& list, Json::Value* out);

struct OptionalText {
  bool present = false;
  std::u16string text;
  std::string utf8;
};
struct OptionalValue {
  bool present = false;
  Json::Value value;
};

// Absent when the container is of the wrong kind, the element is missing or empty (null,
// [] or {}); a present element of the wrong type throws invalid_args.
OptionalText optionalStringParam(const Json::Value& array, Json::ArrayIndex index);
OptionalValue optionalParam(const Json::Value& array, Json::ArrayIndex index);
OptionalText optionalStringMember(const Json::Value& object, const char* name);
OptionalValue optionalMember(const Json::Value& object, const char* name);
// Absent only when the member is missing; present and not an array (null included) throws.
OptionalValue optionalArrayMember(const Json::Value& object, const char* name);

}  // namespace zr24_webhost
