// A check of about 20 MB (tens of thousands of marked positions) is read whole, alone and
// inside the internal check request: the readers have no size cap.
#include <gtest/gtest.h>

#include <string>

#include "contracts/xml_check_contracts.h"
#include "contracts/xml_km_contracts.h"

namespace {

using zr24_contracts::dto::CheckPositionKind;

// This is 20 MiB. The loop below stops at the first position that takes the text past this size,
// so the package always ends a little above it.
constexpr std::size_t kTargetBytes = 20u * 1024u * 1024u;

// Fiscal strings with their marking data and a text line each, until the text passes 20 MB.
std::string largeCheckPackage(int* fiscalStrings) {
  std::string text =
      "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" "
      "CashierName=\"Иванов И.И.\"/><Positions>";
  // The extra 4096 bytes leave room for the overshoot of the last appended position and for the
  // closing tags.
  text.reserve(kTargetBytes + 4096);
  int count = 0;
  while (text.size() < kTargetBytes) {
    ++count;
    const std::string n = std::to_string(count);
    text += "<FiscalString Name=\"Молоко 3,2% № " + n +
            "\" Quantity=\"1\" PriceWithDiscount=\"89.90\" AmountWithDiscount=\"89.90\" "
            "VATRate=\"10\" MarkingCode=\"MDEwNDYwNzQyODc5ODkyMjIxTXNWcDhHJl8wckNFZzkxRUUwNg==\">"
            "<GoodCodeData EAN=\"4607428798922\"/></FiscalString>"
            "<TextString Text=\"строка " + n + "\"/>";
  }
  text += "</Positions><Payments ElectronicPayment=\"1\"/></CheckPackage>";
  *fiscalStrings = count;
  return text;
}

TEST(LargeCheckPackage, TwentyMegabytesAreReadWhole) {
  int fiscalStrings = 0;
  const std::string package = largeCheckPackage(&fiscalStrings);
  ASSERT_GE(package.size(), kTargetBytes);

  const auto check = zr24_contracts::xml::parseCheckPackage(package);
  ASSERT_TRUE(check.ok) << check.errorMessage;
  // Each pass of the loop adds one FiscalString and one TextString, so there are twice as many
  // positions as the count, and the last fiscal string is second from the end.
  ASSERT_EQ(static_cast<std::size_t>(2 * fiscalStrings), check.value.positions.size());
  const auto& last = check.value.positions[check.value.positions.size() - 2];
  EXPECT_EQ(CheckPositionKind::FiscalString, last.kind);
  EXPECT_EQ("Молоко 3,2% № " + std::to_string(fiscalStrings), last.name);
  EXPECT_EQ("4607428798922", last.goodCodeData.ean);
  EXPECT_EQ("строка " + std::to_string(fiscalStrings), check.value.positions.back().text);

  // Wrapping adds only a root element with attributes, so the embedded package must give the same
  // positions as the package read alone.
  const auto request = zr24_contracts::xml::parseProcessCheckRequestXml(
      "<ProcessCheckRequest version=\"1.0\" deviceId=\"0001\">" + package +
      "</ProcessCheckRequest>");
  ASSERT_TRUE(request.ok) << request.errorMessage;
  EXPECT_EQ(check.value.positions.size(), request.value.checkPackage.positions.size());
  EXPECT_EQ(last.name,
            request.value.checkPackage.positions[check.value.positions.size() - 2].name);
}

}  // namespace
