#include "addin/variant_access.h"

#include <cstring>

namespace zr24_addin {

// The host's objects come from the host's own build, often not C++ at all, and carry no type
// information this library knows; the sanitizers' dynamic-type check cannot judge a call
// into them, so it is left out of this one call.
__attribute__((no_sanitize("vptr"))) bool allocateHostMemory(IMemoryManager* memoryManager,
                                                             void** block, unsigned long bytes) {
  *block = nullptr;
  return memoryManager->AllocMemory(block, bytes) && *block != nullptr;
}

std::u16string_view readHostText(const tVariant& value) {
  const char16_t* text = value.value.wide.data;
  const std::size_t limit = value.value.wide.length;
  std::size_t length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  return {text, length};
}

bool getVariantString(const tVariant* value, std::u16string* out) {
  if (value == nullptr || value->type != kVtPwstr || value->value.wide.data == nullptr) return false;
  out->assign(readHostText(*value));
  return true;
}

bool setVariantString(IMemoryManager* memoryManager, tVariant* value, std::u16string_view text) {
  if (memoryManager == nullptr || value == nullptr) return false;
  void* block = nullptr;
  const auto bytes = static_cast<unsigned long>((text.size() + 1) * sizeof(char16_t));
  if (!allocateHostMemory(memoryManager, &block, bytes)) return false;
  auto* units = static_cast<char16_t*>(block);
  if (!text.empty()) std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  units[text.size()] = u'\0';
  std::memset(value, 0, sizeof *value);
  value->type = kVtPwstr;
  value->value.wide.data = units;
  value->value.wide.length = static_cast<std::uint32_t>(text.size());
  return true;
}

void setVariantBool(tVariant* value, bool flag) {
  std::memset(value, 0, sizeof *value);
  value->value.boolean = flag;
  value->type = kVtBool;
}

void setVariantInt(tVariant* value, std::int32_t number) {
  std::memset(value, 0, sizeof *value);
  value->value.i32 = number;
  value->type = kVtI4;
}

}  // namespace zr24_addin
