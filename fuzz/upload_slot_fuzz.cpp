// The log hub's upload-slot JSON, as the hub (or anything posing as it) may answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/hub_upload_slot.h"

namespace {

bool isHeaderName(const std::string& name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (const char ch : name) {
    const bool alphanumeric =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alphanumeric && kSymbols.find(ch) == std::string_view::npos) return false;
  }
  return true;
}

bool isHeaderValue(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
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
    // The put sends these as "name: value" lines: a name that is no token, or a line break
    // or NUL in a value, would forge further headers.
    for (const auto& [name, value] : slot->headers) {
      ZR24_FUZZ_CHECK(isHeaderName(name) && isHeaderValue(value));
    }
  } else {
    ZR24_FUZZ_CHECK(!error.empty());
  }
  const std::string model = zr24_net::buildUploadModel(json);
  ZR24_FUZZ_CHECK(model.rfind("DRIVER_1C", 0) == 0);
  return 0;
}
