#include "driver/barcode_type.h"

#include <cctype>

namespace zr24_driver {

bool mapBarcodeTypeToZr24Code(std::string_view typeName, std::string* out) {
  if (out == nullptr) return false;
  std::string key;
  for (const char c : typeName) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) key += static_cast<char>(std::toupper(byte));
  }
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    *out = key;
    return true;
  }
  static const struct {
    const char* name;
    const char* code;
  } kNames[] = {{"UPCA", "0"},    {"UPCE", "1"},          {"EAN13", "2"},   {"EAN8", "3"},
                {"CODE39", "4"},  {"INTERLEAVED2OF5", "5"}, {"CODABAR", "6"}, {"PDF417", "7"},
                {"QRCODE", "8"},  {"QR", "8"},           {"CODE128A", "9"}};
  for (const auto& entry : kNames) {
    if (key == entry.name) {
      *out = entry.code;
      return true;
    }
  }
  return false;
}

}  // namespace zr24_driver
