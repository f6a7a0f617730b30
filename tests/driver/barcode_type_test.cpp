// The barcode kinds of 1C's text documents and the register's one-digit codes.
#include "driver/barcode_type.h"

#include <gtest/gtest.h>

#include <string>

namespace zr24_driver {
namespace {

TEST(BarcodeType, NamesMapToTheRegistersCodes) {
  struct Case {
    const char* name;
    const char* code;  // null: not mapped
  };
  const Case cases[] = {
      {"UPCA", "0"},        {"upc-e", "1"},      {"EAN-13", "2"},   {"ean13", "2"},
      {"EAN8", "3"},        {"Code 39", "4"},    {"Interleaved2of5", "5"},
      {"CODABAR", "6"},     {"PDF417", "7"},     {"QRCode", "8"},   {"qr", "8"},
      {"Code128A", "9"},    {"7", "7"},          {" 0 ", "0"},      {"EAN128", nullptr},
      {"", nullptr},        {"--", nullptr},     {"12", nullptr},   {"Code128", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code = "unchanged";
    EXPECT_EQ(c.code != nullptr, mapBarcodeTypeToZr24Code(c.name, &code));
    EXPECT_EQ(c.code != nullptr ? c.code : "unchanged", code);
  }
  EXPECT_FALSE(mapBarcodeTypeToZr24Code("EAN13", nullptr));
}

}  // namespace
}  // namespace zr24_driver
