// The log hub's upload-slot JSON, as the hub (or anything posing as it) may answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/hub_upload_slot.h"

namespace {

bool hasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto slot = zr24_net::parseHubUploadSlotJson(json, &error);
  const auto quiet = zr24_net::parseHubUploadSlotJson(json, nullptr);
  ZR24_FUZZ_CHECK(slot.has_value() == quiet.has_value());
  if (slot) {
    ZR24_FUZZ_CHECK(!slot->url.empty() && !slot->id.empty());
    // The put sends these as header lines: a line break would forge further headers.
    for (const auto& [name, value] : slot->headers) {
      ZR24_FUZZ_CHECK(!hasLineBreak(name) && !hasLineBreak(value));
    }
  } else {
    ZR24_FUZZ_CHECK(!error.empty());
  }
  const std::string model = zr24_net::buildUploadModel(json);
  ZR24_FUZZ_CHECK(model.rfind("DRIVER_1C", 0) == 0);
  return 0;
}
