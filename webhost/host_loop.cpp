#include "webhost/host_loop.h"

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "webhost/addin_service.h"
#include "webhost/host_exception.h"
#include "webhost/host_platform.h"
#include "webhost/message_protocol.h"
#include "webhost/msg_writer.h"
#include "webhost/scriptable_object.h"

namespace zr24_webhost {

namespace {

constexpr std::uint32_t kNoTarget = 0xFFFFFFFF;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

enum class FrameResult { kPayload, kEnd, kNoMemory, kDropped };

// Reads and discards `length` bytes in pieces; false when the input ends first.
bool skipBytes(std::FILE* input, std::uint32_t length) {
  char piece[16384];
  while (length > 0) {
    const std::size_t size = length < sizeof piece ? length : sizeof piece;
    if (std::fread(piece, 1, size, input) != size) return false;
    length -= static_cast<std::uint32_t>(size);
  }
  return true;
}

// Reads one frame. fread waits for every byte a pipe can still deliver; fewer than asked
// means the input ended, and a cut payload is never parsed. A frame over the limit is read
// through without being held (kDropped, its length in `length`): a page may declare up to
// 4 GiB, and the buffer and the copies of the payload would cost several times that.
FrameResult readFrame(std::FILE* input, std::string* payload, std::uint32_t* length) {
  unsigned char prefix[4];
  if (std::fread(prefix, 1, sizeof prefix, input) != sizeof prefix) return FrameResult::kEnd;
  *length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
            (static_cast<std::uint32_t>(prefix[3]) << 24);
  if (*length > kMaxRequestFrame) {
    return skipBytes(input, *length) ? FrameResult::kDropped : FrameResult::kEnd;
  }
  const std::size_t bytes = static_cast<std::size_t>(*length) + 1;
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(bytes, 1)));
  if (!buffer) return FrameResult::kNoMemory;
  if (*length > 0 && std::fread(buffer.get(), 1, *length, input) != *length) {
    return FrameResult::kEnd;
  }
  payload->assign(buffer.get(), std::strlen(buffer.get()));  // stops at an embedded NUL
  return FrameResult::kPayload;
}

// A member that names a text: strings, numbers and booleans as their text; anything else
// (arrays, objects, null) counts as absent.
std::optional<std::string> textMember(const Json::Value& request, const char* name) {
  if (!request.isMember(name)) return std::nullopt;
  const Json::Value& value = request[name];
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return std::nullopt;
}

const char* ownerClassFor(const std::string& userAgent, const char* previous) {
  static const struct {
    const char* marker;
    const char* windowClass;
  } kOwners[] = {{"Firefox", "MozillaWindowClass"},
                 {"YaBrowser", "YandexBrowser_WidgetWin_1"},
                 {"Edg", "Chrome_WidgetWin_1"},
                 {"Chromium", "Chrome_WidgetWin_1"},
                 {"Chrome", "Chrome_WidgetWin_1"}};
  for (const auto& owner : kOwners) {
    if (userAgent.find(owner.marker) != std::string::npos) return owner.windowClass;
  }
  return previous;
}

class ReadLoop {
 public:
  // Handles one parsed request; false ends the loop.
  bool handle(Json::Value& request);

 private:
  std::uint32_t targetId(const Json::Value& request) const;
  std::shared_ptr<ScriptableClassBase> currentService() const;
  AddInServiceEx* createService();
  void answerInit(const Json::Value& request);
  void dispatch(int type, std::uint32_t target, Json::Value& request);

  // The newest service object, kept as an id: the browser may release it.
  std::optional<std::uint32_t> currentServiceId_;
};

std::uint32_t ReadLoop::targetId(const Json::Value& request) const {
  const char* member = request.isMember("cls_id") ? "cls_id"
                       : request.isMember("destroy") ? "destroy"
                                                     : nullptr;
  std::uint32_t id = kNoTarget;
  if (member == nullptr || !readUint32(request[member], &id)) return kNoTarget;
  return id;
}

std::shared_ptr<ScriptableClassBase> ReadLoop::currentService() const {
  if (!currentServiceId_) return nullptr;
  return ObjectRegistry::instance().share(*currentServiceId_);
}

AddInServiceEx* ReadLoop::createService() {
  AddInServiceEx* service = createScriptable<AddInServiceEx>();
  currentServiceId_ = service->clsId();
  return service;
}

void ReadLoop::answerInit(const Json::Value& request) {
  if (const auto version = textMember(request, "version")) platformVersion = *version;
  if (const auto userAgent = textMember(request, "userAgent")) {
    userAgentText = *userAgent;
    ownerWindowClass = ownerClassFor(userAgentText, ownerWindowClass);
  }
  createService();
  Json::Value answer(Json::objectValue);
  answer["retVal"] = true;
  answer["type"] = static_cast<Json::Int>(kMsgInitAnswer);
  MsgWriter::instance()->writeFrame(serializeMessage(answer));
}

bool ReadLoop::handle(Json::Value& request) {
  std::int32_t type = 0;
  if (!request.isObject() || !request.isMember("type") || !request["type"].isNumeric() ||
      !readInt32(request["type"], &type)) {
    return true;  // dropped without an answer
  }
  const std::uint32_t target = targetId(request);
  switch (type) {
    case kMsgInit:
      answerInit(request);
      return true;
    case kMsgCall:
    case kMsgSetProperty:
    case kMsgGetProperty:
    case kMsgCreate:
      dispatch(type, target, request);
      return true;
    case kMsgRelease:
      if (target != kNoTarget) ObjectRegistry::instance().erase(target);
      return true;
    case kMsgQuit:
      return false;
    default:
      return true;
  }
}

void ReadLoop::dispatch(int type, std::uint32_t target, Json::Value& request) {
  std::shared_ptr<ScriptableClassBase> object;
  if (type == kMsgCreate) {
    const auto create = textMember(request, "create");
    if (create && *create == "AddInServiceEx") createService();
    object = currentService();
  } else {
    object = ObjectRegistry::instance().share(target);
    if (!object) object = currentService();
  }
  if (!object) {
    hostLogLine("No object for the request");
    return;
  }
  // `object` holds the target alive for the whole request, also when it releases itself.
  try {
    object->handleMessage(request);
  } catch (const lib_exception& e) {
    object->sendError(type, e.what());
  } catch (...) {
    object->sendError(type, "Unknown error");
  }
}

}  // namespace

int runHost(int argc, char** argv, StandardError standardError) {
  (void)argv;
  if (argc < 2) return 1;
  initializeComForThread();
  setBinaryMode(stdout);
  setBinaryMode(stdin);
  const std::shared_ptr<MsgWriter> writer =
      MsgWriter::start(standardError == StandardError::kKept);
  const std::string logPath = hostLogFile();
  if (!logPath.empty() && fileExists(logPath)) writer->openLog(logPath);
  writer->logLine("Working...");
  ObjectRegistry::instance();
  runReadLoop(stdin);
  return 0;
}

void runReadLoop(std::FILE* input) {
  ReadLoop loop;
  for (;;) {
    std::string payload;
    std::uint32_t length = 0;
    const FrameResult frame = readFrame(input, &payload, &length);
    if (frame == FrameResult::kEnd) {
      hostLogLine("stdin closed");
      break;
    }
    if (frame == FrameResult::kNoMemory) {
      hostLogLine("bad allocation");
      break;
    }
    if (frame == FrameResult::kDropped) {
      hostLogLine("Frame of " + std::to_string(length) + " bytes dropped: over the limit");
      continue;  // unanswered, as an unreadable message
    }
    hostLogLine(payload);
    try {
      Json::Value request;
      if (!parseMessage(payload, &request)) continue;
      if (!loop.handle(request)) break;
    } catch (...) {
      hostLogLine("Request dropped: unexpected failure");  // the loop goes on
    }
  }
}

}  // namespace zr24_webhost
