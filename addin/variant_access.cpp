#include "addin/variant_access.h"

#include <cstdint>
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

// As above: a call through the host's own interface table.
__attribute__((no_sanitize("vptr"))) bool showHostAlert(IAddInDefBase* connection,
                                                        const std::u16string& text) {
  IInterface* found = static_cast<IAddInDefBaseEx*>(connection)->GetInterface(kHostMsgBox);
  if (found == nullptr) return false;
  static_cast<IMsgBox*>(found)->Alert(text.c_str());
  return true;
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

bool getVariantBool(const tVariant* value, bool* out) {
  if (value == nullptr || value->type != kVtBool) return false;
  // The host may set any byte; only 0 is false, and a byte other than 0 or 1 read as a bool
  // is undefined.
  *out = value->value.u8 != 0;
  return true;
}

bool getVariantInt32(const tVariant* value, std::int32_t* out) {
  if (value == nullptr) return false;
  switch (value->type) {
    case kVtI4:
      *out = value->value.i32;
      return true;
    case kVtUi4:
      if (value->value.u32 > static_cast<std::uint32_t>(INT32_MAX)) return false;
      *out = static_cast<std::int32_t>(value->value.u32);
      return true;
    case kVtI8:
      if (value->value.i64 < INT32_MIN || value->value.i64 > INT32_MAX) return false;
      *out = static_cast<std::int32_t>(value->value.i64);
      return true;
    default:
      return false;
  }
}

bool getVariantNumber(const tVariant* value, double* out) {
  if (value == nullptr) return false;
  switch (value->type) {
    case kVtI4: *out = value->value.i32; return true;
    case kVtR4: *out = static_cast<double>(value->value.r4); return true;
    case kVtR8: *out = value->value.r8; return true;
    default: return false;
  }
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
