/*
 * Turns JSON values into message text and back, and reads numeric members into 32-bit integers
 * with range checks. serializeMessage writes through one shared builder with comments switched off
 * and strips any line end the writer leaves. parseMessage uses a default reader and drops its
 * error text. readInt32 and readUint32 share one template that tries the 64-bit integer forms
 * before the real form.
 */
#include "webhost/message_protocol.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

namespace zr24_webhost {

namespace {

const Json::StreamWriterBuilder& messageWriter() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["commentStyle"] = "None";
    return b;
  }();
  return builder;
}

// Example for readUint32: 7 and 7.0 give 7. -2.7 truncates to -2, which is below 0, so it fails. A
// NaN fails both comparisons.
template <typename T>
bool readInteger(const Json::Value& value, T* out) {
  if (value.isInt64() || value.isUInt64()) {
    if (value.isInt64()) {
      const Json::Int64 v = value.asInt64();
      if (v < static_cast<Json::Int64>(std::numeric_limits<T>::min()) ||
          v > static_cast<Json::Int64>(std::numeric_limits<T>::max())) {
        return false;
      }
      *out = static_cast<T>(v);
      return true;
    }
    return false;  // above the signed 64-bit range
  }
  if (value.isDouble()) {
    const double v = std::trunc(value.asDouble());
    if (!(v >= static_cast<double>(std::numeric_limits<T>::min()) &&
          v <= static_cast<double>(std::numeric_limits<T>::max()))) {
      return false;  // out of range or not a number
    }
    *out = static_cast<T>(v);
    return true;
  }
  return false;
}

}  // namespace

std::string serializeMessage(const Json::Value& message) {
  std::string text = Json::writeString(messageWriter(), message);
  trimLineEnd(&text);
  return text;
}

void trimLineEnd(std::string* text) {
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
}

bool parseMessage(const std::string& payload, Json::Value* root) {
  static const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(payload.data(), payload.data() + payload.size(), root, &errors);
}

bool readInt32(const Json::Value& value, std::int32_t* out) { return readInteger(value, out); }

bool readUint32(const Json::Value& value, std::uint32_t* out) { return readInteger(value, out); }

}  // namespace zr24_webhost
