// The barcode kinds of a 1C text document mapped to the register's one-digit barcode codes.
// No state, no log; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zr24_driver {

// The name reduced to its ASCII letters and digits and upper-cased: one digit maps to itself,
// UPCA 0, UPCE 1, EAN13 2, EAN8 3, CODE39 4, INTERLEAVED2OF5 5, CODABAR 6, PDF417 7,
// QRCODE and QR 8, CODE128A 9. False for any other name (an empty one too) and a null out.
bool mapBarcodeTypeToZr24Code(std::string_view typeName, std::string* out);

}  // namespace zr24_driver
