// The barcode kinds of 1C's text documents and the register's one-digit codes.
#include "driver/barcode_type.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/temp_folder/temp_folder.h"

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

// Under a single-byte Cyrillic locale every byte of a UTF-8 Cyrillic letter is a letter of
// that locale; the names are still read by their ASCII letters and digits alone. The locale
// is made for the test in a folder of its own, so the machine needs only localedef.
TEST(BarcodeType, NamesIgnoreTheProcessLocale) {
  zr24_test::TempFolder folder("zr24-locale");
  const std::string made = (folder / "ru_RU.CP1251").string();
  std::system(("localedef -i ru_RU -f CP1251 '" + made + "' >/dev/null 2>&1").c_str());
  if (!std::filesystem::exists(made + "/LC_CTYPE")) {
    GTEST_SKIP() << "localedef cannot make ru_RU.CP1251";
  }
  // The character classes alone, as a host that sets LC_CTYPE does; only the switch reads
  // LOCPATH, and the previous locale is found again without it.
  struct CharacterClasses {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ~CharacterClasses() { std::setlocale(LC_CTYPE, previous.c_str()); }
  } restore;
  ::setenv("LOCPATH", folder.path().c_str(), 1);
  const char* switched = std::setlocale(LC_CTYPE, "ru_RU.CP1251");
  ::unsetenv("LOCPATH");
  ASSERT_NE(nullptr, switched);

  struct Case {
    const char* name;
    const char* code;  // null: not mapped
  };
  const Case cases[] = {
      {"QR-код", "8"}, {"EAN-13 (штрих)", "2"}, {"7 тип", "7"}, {"код", nullptr}, {"Ё", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code = "unchanged";
    EXPECT_EQ(c.code != nullptr, mapBarcodeTypeToZr24Code(c.name, &code));
    EXPECT_EQ(c.code != nullptr ? c.code : "unchanged", code);
  }
}

}  // namespace
}  // namespace zr24_driver
