#include "webhost/scriptable_object.h"

#include <array>
#include <new>

#include "webhost/host_exception.h"
#include "webhost/message_protocol.h"
#include "webhost/msg_writer.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

namespace {
std::uint32_t g_nextClsId = 0;  // ids are never given twice in one process
}  // namespace

ObjectRegistry& ObjectRegistry::instance() {
  static ObjectRegistry* registry = new ObjectRegistry();  // never destroyed
  return *registry;
}

void ObjectRegistry::add(const std::shared_ptr<ScriptableClassBase>& object) {
  objects_[object->clsId()] = object;
}

ScriptableClassBase* ObjectRegistry::find(std::uint32_t id) const {
  const auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.get();
}

std::shared_ptr<ScriptableClassBase> ObjectRegistry::share(std::uint32_t id) const {
  const auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

void ObjectRegistry::erase(std::uint32_t id) {
  const auto it = objects_.find(id);
  if (it == objects_.end()) return;
  // Moved out first: a destructor that reaches the registry sees a consistent map.
  std::shared_ptr<ScriptableClassBase> dropped = std::move(it->second);
  objects_.erase(it);
}

void ObjectRegistry::reset() {
  // Moved out first, as in erase(); the objects go when `dropped` does.
  std::map<std::uint32_t, std::shared_ptr<ScriptableClassBase>> dropped;
  dropped.swap(objects_);
  dropped.clear();
  g_nextClsId = 0;
}

ScriptableClassBase::ScriptableClassBase() : clsId_(g_nextClsId++) {}

bool ScriptableClassBase::hasMethod(const std::string& name) {
  return dispatchMethod(1, name, nullptr, nullptr);
}

bool ScriptableClassBase::dispatchMethod(int, const std::string&, Json::Value*, Json::Value*) {
  return false;
}

bool ScriptableClassBase::dispatchProperty(int, const std::string&, Json::Value*) {
  return false;
}

void ScriptableClassBase::sendError(int code, const std::string& text) {
  Json::Value message(Json::objectValue);
  message["type"] = static_cast<Json::Int>(kMsgError);
  message["cls_id"] = static_cast<Json::UInt>(clsId_);
  message["error_num"] = static_cast<Json::Int>(currentOperation_ != 0 ? currentOperation_ : code);
  message["error_descr"] = text;
  message["query_id"] = static_cast<Json::UInt>(queryId_);
  std::string serialized = serializeMessage(message);
  trimLineEnd(&serialized);
  sendMessage(serialized);
  currentOperation_ = 0;
}

namespace {

// Characters the text takes inside a JSON string as the message writer writes it, quotes
// excluded.
std::size_t escapedLength(const std::string& text) {
  Json::Value withText(Json::objectValue);
  withText["chunk"] = text;
  Json::Value empty(Json::objectValue);
  empty["chunk"] = "";
  return serializeMessage(withText).size() - serializeMessage(empty).size();
}

// The escaped width of each byte. A serialized message is ASCII, whose bytes escape each on
// its own; a byte above 0x7F never takes more than 6 characters (one \u escape per byte of
// a sequence at most), so counting it as 6 keeps every frame within the limit all the same.
const std::array<std::uint8_t, 256>& escapedWidths() {
  static const std::array<std::uint8_t, 256> widths = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      table[byte] = static_cast<std::uint8_t>(
          byte < 0x80 ? escapedLength(std::string(1, static_cast<char>(byte))) : 6);
    }
    return table;
  }();
  return widths;
}

// End offsets of the pieces of `text`, each of which takes at most `room` characters once
// escaped.
std::vector<std::size_t> pieceEnds(const std::string& text, std::size_t room) {
  const std::array<std::uint8_t, 256>& widths = escapedWidths();
  std::vector<std::size_t> ends;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t width = widths[static_cast<unsigned char>(text[i])];
    if (used + width > room) {
      ends.push_back(i);
      used = 0;
    }
    used += width;
  }
  ends.push_back(text.size());
  return ends;
}

}  // namespace

std::uint32_t ScriptableClassBase::jsonEscapedLength(const std::string& text) {
  return static_cast<std::uint32_t>(escapedLength(text));
}

void ScriptableClassBase::trimLineEnd(std::string* text) { zr24_webhost::trimLineEnd(text); }

// A long message goes out as one flat sequence of chunks numbered 1..count. Each piece is
// cut by what it takes once escaped, not by the message's average: a piece dense in quotes
// or backslashes would otherwise outgrow the frame limit, and a chunk sent in chunks of its
// own could not be joined back by the browser.
std::uint32_t ScriptableClassBase::sendMessage(const std::string& text) {
  const std::shared_ptr<MsgWriter> writer = MsgWriter::instance();
  if (text.size() <= kMaxFramePayload) {
    if (writer) writer->writeFrame(text);
    return static_cast<std::uint32_t>(text.size());
  }
  // The chunk message around an empty piece, with a count and a number as long as any can
  // be (no message has more chunks than bytes).
  Json::Value envelope(Json::objectValue);
  envelope["chunk"] = "";
  envelope["count"] = static_cast<Json::UInt64>(text.size());
  envelope["num"] = static_cast<Json::UInt64>(text.size());
  envelope["query_id"] = static_cast<Json::UInt>(queryId_);
  envelope["type"] = static_cast<Json::Int>(kMsgChunk);
  const std::size_t room = kChunkBudget - serializeMessage(envelope).size();
  const std::vector<std::size_t> ends = pieceEnds(text, room);
  std::uint32_t total = 0;
  std::size_t begin = 0;
  for (std::size_t num = 1; num <= ends.size(); ++num) {
    Json::Value chunk(Json::objectValue);
    chunk["chunk"] = text.substr(begin, ends[num - 1] - begin);
    chunk["count"] = static_cast<Json::UInt64>(ends.size());
    chunk["num"] = static_cast<Json::UInt64>(num);
    chunk["query_id"] = static_cast<Json::UInt>(queryId_);
    chunk["type"] = static_cast<Json::Int>(kMsgChunk);
    std::string serialized = serializeMessage(chunk);
    trimLineEnd(&serialized);
    if (writer) writer->writeFrame(serialized);
    total += static_cast<std::uint32_t>(serialized.size());
    begin = ends[num - 1];
  }
  return total;
}

bool ScriptableClass::hasProperty(const std::string& name) {
  return dispatchProperty(1, name, nullptr);
}

bool ScriptableClass::getProperty(const std::string& name, Json::Value* value) {
  return dispatchProperty(2, name, value);
}

bool ScriptableClass::setProperty(const std::string& name, const Json::Value& value) {
  Json::Value copy = value;
  return dispatchProperty(3, name, &copy);
}

Json::Value ScriptableClass::getProperties() {
  Json::Value properties(Json::objectValue);
  for (const auto& entry : propertyTable_) {
    Json::Value value;
    try {
      if (!getProperty(entry.first, &value)) value = Json::Value();
    } catch (...) {
      value = Json::Value();  // one unreadable property never fails the reply
    }
    properties[entry.first] = value;
  }
  return properties;
}

Json::ArrayIndex ScriptableClass::setProperties(const Json::Value& list) {
  for (const Json::Value& element : list) {
    if (!element.isObject() || element.empty()) continue;
    const std::string name = element.getMemberNames().front();
    if (hasProperty(name)) setProperty(name, element[name]);
  }
  return list.size();
}

Json::Value ScriptableClass::describe() {
  Json::Value description(Json::objectValue);
  description["cls_id"] = static_cast<Json::UInt>(clsId_);
  description["cls_name"] = clsName_;
  Json::Value methods(Json::arrayValue);
  for (const std::string& name : methodNames_) methods.append(name);
  description["methods"] = methods;
  description["properties"] = getProperties();
  description["writable_properties"] = Json::Value(Json::arrayValue);
  return description;
}

bool ScriptableClass::callMethod(const std::string& name, Json::Value* params,
                                 Json::Value* result) {
  currentMethod_ = name;
  registeredClassNames_.clear();
  std::string text;
  try {
    return dispatchMethod(2, name, params, result);
  } catch (const std::bad_alloc&) {
    text = "Out of memory";
  } catch (const lib_exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown error";
  }
  sendError(static_cast<int>(clsId_), text);
  return false;
}

bool ScriptableClass::handleMessage(Json::Value& request) {
  std::int32_t type = -1;
  readInt32(request.get("type", Json::Value()), &type);
  if (request.isMember("query_id")) {
    std::uint32_t id = 0;
    if (readUint32(request["query_id"], &id)) queryId_ = id;
  }
  switch (type) {
    case kMsgCall: {
      const Json::Value& properties = request.get("properties", Json::Value());
      if (properties.isArray() && !properties.empty()) setProperties(properties);
      const OptionalText method = optionalStringMember(request, "method");
      OptionalValue params = optionalArrayMember(request, "params");
      currentOperation_ = 1;
      if (!method.present || !params.present) throw invalid_args();
      Json::Value result;
      if (!callMethod(method.utf8, &params.value, &result)) return false;
      request["params"] = params.value;
      Json::Value reply = result;
      if (!registeredClassNames_.empty()) {
        reply = Json::Value(Json::objectValue);
        reply["retVal"] = result;
        Json::Value names(Json::arrayValue);
        for (const std::string& className : registeredClassNames_) names.append(className);
        reply["classes_name"] = names;
      }
      sendReply(method.utf8, request, reply, kMsgCallResult);
      return true;
    }
    case kMsgCreate: {
      Json::Value description = describe();
      if (request.isMember("query_id") && !request["query_id"].empty()) {
        description["query_id"] = request["query_id"];
      }
      sendReply("", request, description, kMsgDescription);
      return true;
    }
    case kMsgSetProperty: {
      const OptionalText property = optionalStringMember(request, "property");
      const OptionalValue value = optionalMember(request, "value");
      if (!property.present) throw invalid_args();
      if (!hasProperty(property.utf8)) return false;
      currentOperation_ = 2;
      if (!value.present) throw invalid_args();
      setProperty(property.utf8, value.value);
      return true;
    }
    case kMsgGetProperty: {
      const OptionalText property = optionalStringMember(request, "property");
      if (!property.present) throw invalid_args();
      return hasProperty(property.utf8);  // no object of the host has properties
    }
    default:
      return false;
  }
}

void ScriptableClass::sendReply(const std::string& method, const Json::Value& payload,
                                const Json::Value& value, int type) {
  Json::Value message;
  if (type == kMsgCallResult) {
    message = payload;
    message["type"] = static_cast<Json::Int>(kMsgCallResult);
    message["cls_id"] = static_cast<Json::UInt>(clsId_);
    message["method"] = method;
    message["retVal"] = value;
    message["properties"] = getProperties();
    message["writable_properties"] = Json::Value(Json::arrayValue);
  } else if (type == kMsgDescription) {
    message = value;
    message["type"] = static_cast<Json::Int>(kMsgDescription);
  } else {
    message = Json::Value(Json::objectValue);
    message["cls_id"] = static_cast<Json::UInt>(clsId_);
    message["query_id"] = static_cast<Json::UInt>(queryId_ + callbackCounter_ + 1);
    ++callbackCounter_;
    message["method"] = method;
    message["params"] = payload;
    message["type"] = static_cast<Json::Int>(kMsgCallback);
  }
  std::string serialized = serializeMessage(message);
  trimLineEnd(&serialized);
  sendMessage(serialized);
}

}  // namespace zr24_webhost
