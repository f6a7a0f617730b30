// The JSON messages between the browser extension and the host: the type numbers, the
// writer and reader settings every message uses, and checked reading of the numeric members
// ("type", "cls_id", "destroy", "query_id"). Stateless; any thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace zr24_webhost {

enum HostMessageType : int {
  kMsgInit = 0,
  kMsgInitAnswer = 1,
  kMsgCall = 2,
  kMsgCallResult = 3,
  kMsgCreate = 4,
  kMsgDescription = 5,
  kMsgSetProperty = 6,
  kMsgGetProperty = 8,
  kMsgRelease = 10,
  kMsgError = 11,
  kMsgQuit = 12,
  kMsgCallback = 15,
  kMsgChunk = 17,
};

// The serialized message: keys ascending, tab-indented, every character outside printable
// ASCII as a \u escape, trailing CR and LF removed.
std::string serializeMessage(const Json::Value& message);

// Removes every trailing CR and LF.
void trimLineEnd(std::string* text);

// Parses one payload with the reader's default settings; false when it does not parse.
bool parseMessage(const std::string& payload, Json::Value* root);

// A JSON number as a signed or unsigned 32-bit integer (a real is truncated towards zero).
// False, leaving *out alone, for anything else or a value outside the range.
bool readInt32(const Json::Value& value, std::int32_t* out);
bool readUint32(const Json::Value& value, std::uint32_t* out);

}  // namespace zr24_webhost
