#include "driver/barcode_type.h"

namespace zr24_driver {
namespace {

// ASCII alone, whatever the process locale: under a single-byte Cyrillic one the bytes of a
// UTF-8 letter would count as letters and spoil the name.
bool isAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char toAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool mapBarcodeTypeToZr24Code(std::string_view typeName, std::string* out) {
  if (out == nullptr) return false;
  std::string key;
  for (const char c : typeName) {
    if (isAsciiLetterOrDigit(c)) key += toAsciiUpper(c);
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
