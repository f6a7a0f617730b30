// The objects the browser addresses by "cls_id": ScriptableClassBase (identity, reply state,
// error messages, sending with chunking of long messages), ScriptableClass (the generic
// handling of requests, method calls, descriptions and replies) and the ObjectRegistry that
// owns them. Used only from the host's single thread; nothing is locked.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zr24_webhost {

class ScriptableClassBase;

// Owns every scriptable object from its construction; the others hold ids or plain pointers.
class ObjectRegistry {
 public:
  static ObjectRegistry& instance();

  void add(const std::shared_ptr<ScriptableClassBase>& object);
  ScriptableClassBase* find(std::uint32_t id) const;
  // A shared reference, which keeps the object alive while the caller uses it even when the
  // registry drops it meanwhile; null when the id is not registered.
  std::shared_ptr<ScriptableClassBase> share(std::uint32_t id) const;
  // Drops the registry's reference; an unknown id is ignored.
  void erase(std::uint32_t id);
  // Drops every object and numbers the next one from 0 again, as a new process would: each
  // run of the fuzz target is a browser session of its own.
  void reset();

 private:
  std::map<std::uint32_t, std::shared_ptr<ScriptableClassBase>> objects_;
};

// Creates a scriptable object and registers it; answers the plain pointer.
template <typename T, typename... Args>
T* createScriptable(Args&&... args) {
  auto object = std::make_shared<T>(std::forward<Args>(args)...);
  T* plain = object.get();
  ObjectRegistry::instance().add(object);
  return plain;
}

class ScriptableClassBase {
 public:
  // Longest message sent as one frame; longer ones go out as chunks.
  static constexpr std::uint32_t kMaxFramePayload = 1048566;
  // The most one chunk message takes, which keeps every chunk frame within the limit.
  static constexpr std::uint32_t kChunkBudget = 1038336;

  ScriptableClassBase();
  virtual ~ScriptableClassBase() = default;
  ScriptableClassBase(const ScriptableClassBase&) = delete;
  ScriptableClassBase& operator=(const ScriptableClassBase&) = delete;

  std::uint32_t clsId() const { return clsId_; }
  const std::string& clsName() const { return clsName_; }
  std::uint32_t queryId() const { return queryId_; }

  virtual bool hasMethod(const std::string& name);
  virtual bool hasProperty(const std::string& name) = 0;
  virtual bool getProperty(const std::string& name, Json::Value* value) = 0;
  virtual bool setProperty(const std::string& name, const Json::Value& value) = 0;
  virtual Json::Value getProperties() = 0;
  virtual Json::ArrayIndex setProperties(const Json::Value& list) = 0;
  virtual bool reservedQuery() { return false; }
  virtual Json::Value describe() = 0;
  virtual bool callMethod(const std::string& name, Json::Value* params, Json::Value* result) = 0;
  // Sends an error message: "error_num" is the recorded operation kind, else `code`.
  virtual void sendError(int code, const std::string& text);
  // Handles one request of type 2, 4, 6 or 8; throws invalid_args for a malformed one.
  virtual bool handleMessage(Json::Value& request) = 0;
  // Mode 0 registers the method names, 1 asks for one, 2 runs it (false: no such method).
  virtual bool dispatchMethod(int mode, const std::string& name, Json::Value* params,
                              Json::Value* result);
  virtual bool dispatchProperty(int mode, const std::string& name, Json::Value* value);
  // Sends a serialized message, as one flat sequence of chunk messages (type 17, "num"
  // 1..count, each frame within the limit) when it is longer than one frame may be; the
  // pieces joined in order give the message. Answers the payload bytes written.
  virtual std::uint32_t sendMessage(const std::string& text);
  virtual std::uint32_t jsonEscapedLength(const std::string& text);
  virtual void trimLineEnd(std::string* text);

 protected:
  int currentOperation_ = 0;  // 0 none, 1 a method call, 2 a property access
  std::uint32_t clsId_;
  std::string currentMethod_;
  std::string clsName_;
  std::set<std::string> methodNames_;
  std::uint32_t queryId_ = 0;
  int callbackCounter_ = 0;
  std::vector<std::string> registeredClassNames_;
};

class ScriptableClass : public ScriptableClassBase {
 public:
  bool hasProperty(const std::string& name) override;
  bool getProperty(const std::string& name, Json::Value* value) override;
  bool setProperty(const std::string& name, const Json::Value& value) override;
  Json::Value getProperties() override;
  Json::ArrayIndex setProperties(const Json::Value& list) override;
  Json::Value describe() override;
  bool callMethod(const std::string& name, Json::Value* params, Json::Value* result) override;
  bool handleMessage(Json::Value& request) override;
  // Sends a reply of type 3 (the request with the result), 5 (a description) or 15 (a
  // callback of the browser-side method `method` with `payload` as its parameters).
  virtual void sendReply(const std::string& method, const Json::Value& payload,
                         const Json::Value& value, int type);

 private:
  std::map<std::string, int> propertyTable_;  // no object of the host has properties
};

}  // namespace zr24_webhost
