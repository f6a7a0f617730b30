// Reading the host's values: a boolean is whatever byte the host put there.
#include "addin/variant_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using zr24_addin::tVariant;

// The byte a bool holds: a valid bool is 0 or 1, whatever byte it was read from.
std::uint8_t representation(bool flag) {
  std::uint8_t byte = 0xAA;
  std::memcpy(&byte, &flag, 1);
  return byte;
}

TEST(VariantAccess, ABooleanIsAnyByteComparedWithZero) {
  struct Case {
    std::uint8_t byte;
    bool expected;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {0x80, true}, {0xFF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    tVariant value{};
    value.type = zr24_addin::kVtBool;
    value.value.u8 = c.byte;
    bool flag = !c.expected;
    ASSERT_TRUE(zr24_addin::getVariantBool(&value, &flag));
    EXPECT_EQ(c.expected ? 1 : 0, representation(flag));
  }
  tVariant number{};
  number.type = zr24_addin::kVtI4;
  bool untouched = true;
  EXPECT_FALSE(zr24_addin::getVariantBool(&number, &untouched));
  EXPECT_FALSE(zr24_addin::getVariantBool(nullptr, &untouched));
  EXPECT_TRUE(untouched);
}

}  // namespace
