// The browser host's message handling, as a web page behind the extension can drive it: the
// input is the host's standard input (frames of a 4-byte little-endian length and JSON),
// run through the host's read loop with the scripted test add-in beside this program under
// the add-in's file name. Each run is a browser session of its own: a fresh object registry
// and host-wide values. The frames the host writes must each fit the frame limit and be a
// JSON object with a type, and a chunked message must come as one flat sequence numbered
// 1..count whose pieces join into such an object.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "webhost/host_loop.h"
#include "webhost/host_platform.h"
#include "webhost/message_protocol.h"
#include "webhost/msg_writer.h"
#include "webhost/scriptable_object.h"

namespace {

using zr24_webhost::ScriptableClassBase;

std::vector<std::string_view> framesOf(const char* bytes, std::size_t size) {
  std::vector<std::string_view> frames;
  std::size_t at = 0;
  while (at < size) {
    ZR24_FUZZ_CHECK(size - at >= 4);
    const auto* prefix = reinterpret_cast<const unsigned char*>(bytes + at);
    const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                                 (static_cast<std::uint32_t>(prefix[3]) << 24);
    at += 4;
    ZR24_FUZZ_CHECK(size - at >= length);
    frames.emplace_back(bytes + at, length);
    at += length;
  }
  return frames;
}

Json::Value parsedMessage(std::string_view text) {
  Json::Value message;
  ZR24_FUZZ_CHECK(zr24_webhost::parseMessage(std::string(text), &message));
  ZR24_FUZZ_CHECK(message.isObject() && message["type"].isInt());
  return message;
}

void checkFrames(const std::vector<std::string_view>& frames) {
  std::string joined;
  std::uint64_t count = 0;
  std::uint64_t next = 1;
  for (const std::string_view frame : frames) {
    ZR24_FUZZ_CHECK(frame.size() <= ScriptableClassBase::kMaxFramePayload);
    const Json::Value message = parsedMessage(frame);
    if (message["type"].asInt() != 17) {
      ZR24_FUZZ_CHECK(count == 0);  // nothing comes between the chunks of one message
      continue;
    }
    if (count == 0) count = message["count"].asUInt64();
    ZR24_FUZZ_CHECK(count >= 2 && message["count"].asUInt64() == count);
    ZR24_FUZZ_CHECK(message["num"].asUInt64() == next);
    joined += message["chunk"].asString();
    if (next++ < count) continue;
    ZR24_FUZZ_CHECK(joined.size() > ScriptableClassBase::kMaxFramePayload);
    parsedMessage(joined);
    joined.clear();
    count = 0;
    next = 1;
  }
  ZR24_FUZZ_CHECK(count == 0);  // no sequence left unfinished
}

// The input up to its first frame that the input does not hold whole. The loop ends at such
// a frame anyway, and ends the same way without it (end of input); only the buffer of the
// frame's length, up to 64 MiB that the host takes before it reads, is spared. A frame over
// the host's limit is never held, so it stays, with whatever follows as its start: the loop
// reads through it to the end of the input.
std::size_t wholeFrames(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::uint32_t length = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                 (static_cast<std::uint32_t>(data[at + 3]) << 24);
    if (length > zr24_webhost::kMaxRequestFrame) return size;
    if (length > size - at - 4) break;
    at += 4 + static_cast<std::size_t>(length);
  }
  return at;
}

}  // namespace

// Each run makes and frees a great deal of small memory (JSON values, texts); a short
// quarantine keeps the runs fast and still catches a use after free within one run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// The add-in library stays loaded for the whole fuzzing run, so that the host's own loading
// and unloading in each run only count references.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (zr24_webhost::loadModule(zr24_webhost::hostProgramFolder() +
                               zr24_webhost::kAddInLibraryFileName) == nullptr) {
    std::fprintf(stderr, "the scripted add-in is not beside the fuzz target\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  size = wholeFrames(data, size);
  if (size == 0) return 0;  // fmemopen wants at least one byte; the loop would end at once
  std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  char* written = nullptr;
  std::size_t writtenSize = 0;
  std::FILE* output = open_memstream(&written, &writtenSize);
  if (input == nullptr || output == nullptr) std::abort();

  zr24_webhost::MsgWriter::startOn(output);
  zr24_webhost::runReadLoop(input);
  zr24_webhost::ObjectRegistry::instance().reset();
  zr24_webhost::MsgWriter::startOn(nullptr);  // closes `output`, which settles `written`
  std::fclose(input);
  zr24_webhost::platformVersion.clear();
  zr24_webhost::userAgentText.clear();
  zr24_webhost::ownerWindowClass = nullptr;

  checkFrames(framesOf(written, writtenSize));
  std::free(written);
  return 0;
}
