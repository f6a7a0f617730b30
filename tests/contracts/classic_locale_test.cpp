// Readers and writers under a comma-decimal locale: 1C may run the driver in a process
// whose locale is ru_RU, where strtod reads "12.5" as 12 and printf writes "1500,5".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "contracts/xml_check_contracts.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_judge.h"
#include "contracts/xml_km_contracts.h"
#include "fixtures/test_main/process_locale.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

constexpr char kCommaLocale[] = "ru_RU.UTF-8";

// Switches the process to the comma-decimal locale for each test and back to the one it ran
// under (the suite may itself run under ru_RU.UTF-8). A missing locale fails the test.
class CommaDecimalLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(locale_.ok()) << locale_.error();
    // The locale really bites: the conventions the contracts must not follow.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1500.5);
    ASSERT_STREQ("1500,5", buffer);
    ASSERT_EQ(12.0, std::stod("12.5"));
  }

  zr24_test::ScopedProcessLocale locale_{kCommaLocale};
};

TEST_F(CommaDecimalLocaleTest, ReadersReadAmountsWithAPoint) {
  auto cash = parseCashInOutcomeRequest(
      "<CashInOutcomeRequest version=\"1.0\" deviceId=\"A\" amount=\"-12.5\"/>");
  ASSERT_TRUE(cash.ok) << cash.errorMessage;
  EXPECT_EQ(-12.5, cash.value.amount);
  EXPECT_FALSE(cash.value.isCashIn);

  auto package = parseCheckPackage(
      "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"К\"/>"
      "<Positions><FiscalString Name=\"a\" Quantity=\"1.5\" PriceWithDiscount=\"99.99\" "
      "AmountWithDiscount=\"149.985\" VATRate=\"20\" DiscountAmount=\"0.5\"/></Positions>"
      "<Payments Cash=\"100.25\" ElectronicPayment=\"49,75\"/></CheckPackage>");
  ASSERT_TRUE(package.ok) << package.errorMessage;
  EXPECT_EQ(1.5, package.value.positions[0].quantity);
  EXPECT_EQ(99.99, package.value.positions[0].priceWithDiscount);
  EXPECT_EQ(149.985, package.value.positions[0].amountWithDiscount);
  EXPECT_EQ(0.5, package.value.positions[0].discountAmount);
  EXPECT_EQ(100.25, package.value.cash);
  EXPECT_EQ(49.0, package.value.electronicPayment);  // a comma never separates decimals

  auto km = parseRequestKmRequest(
      "<RequestKmRequest deviceId=\"A\"><RequestKM GUID=\"g\" MarkingCode=\"m\" "
      "PlannedStatus=\"1\" "
      "Quantity=\"0.25\"/></RequestKmRequest>");
  ASSERT_TRUE(km.ok) << km.errorMessage;
  EXPECT_EQ(0.25, km.value.quantity);
}

TEST_F(CommaDecimalLocaleTest, WritersWriteAmountsWithAPoint) {
  dto::GetCurrentStatusResponseDto status;
  status.cashBalance = 1500.5;
  status.counters[0].totalChecksAmount = 0.1;
  const std::string statusText = buildGetCurrentStatusResponse(status, kContractVersion10);
  EXPECT_NE(std::string::npos, statusText.find("CashBalance=\"1500.5\""));
  EXPECT_NE(std::string::npos, statusText.find("TotalChecksAmount=\"0.10000000000000001\""));
  EXPECT_EQ(std::string::npos, statusText.find(','));
  EXPECT_WELL_FORMED(statusText);

  const std::string cashText =
      buildCashInOutcomeResponse({true, "CASH_IN", 1234.75, ""}, kContractVersion10);
  EXPECT_EQ(
      "<OutputParameters><Parameters CashInOutcomeResult=\"SUCCESS\" OperationType=\"CASH_IN\" "
      "Amount=\"1234.75\" Message=\"\"/></OutputParameters>",
      cashText);
  EXPECT_WELL_FORMED(cashText);

  const std::string documentText = buildDocumentOutputParameters({});
  EXPECT_WELL_FORMED(documentText);
  const std::string kmText = buildProcessingKmResult({"g", true, 1, 2, 3});
  EXPECT_WELL_FORMED(kmText);
}

}  // namespace
