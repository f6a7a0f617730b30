// The forming rules of checks on their own: masks, the correction opening, position amounts,
// discount, name, agent data, barcode types and the exec options of a check's commands.
#include <gtest/gtest.h>

#include <string>

#include "driver/check_forming.h"
#include "driver/document_forming.h"

namespace zr24_driver {
namespace {

// Operation types 0 and 9 give the same mask as type 1, 0x02, when both flags are off.
TEST(DocumentForming, SaleMasks) {
  struct Case {
    int operationType;
    bool electronic, packet;
    int mask;
  };
  const Case cases[] = {{1, false, false, 0x02}, {2, false, true, 0x13}, {4, true, true, 0x97},
                        {3, false, false, 0x06}, {0, false, false, 0x02}, {9, false, false, 0x02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operationType);
    EXPECT_EQ(c.mask, buildSaleDocumentTypeMask(c.operationType, c.electronic, c.packet));
  }
}

// In these cases each ffd105 mask is its ffd12 mask plus 0x80, e.g. 0x41 and 0xC1; operation types
// 0 and 5 are refused by both builders with -1, and the ffd105 builder also refuses when the
// taxation reaches the top bit.
TEST(DocumentForming, CorrectionMasks) {
  struct Case {
    int type, operationType, taxation;
    int ffd12, ffd105;
  };
  const Case cases[] = {
      {1, 2, 0, 0x41, 0xC1}, {0, 3, 1, 0x06, 0x86}, {3, 4, 7, 0x5F, 0xDF},  // type 3: bit 0 only
      {0, 0, 0, -1, -1},     {0, 5, 0, -1, -1},
      {0, 1, 1 << 29, static_cast<int>(0x80000000u), -1},  // unsigned arithmetic, no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operationType);
    EXPECT_EQ(c.ffd12, buildCorrectionTypeMaskFfd12(c.type, c.operationType, c.taxation));
    EXPECT_EQ(c.ffd105, buildCorrectionTypeMaskFfd105(c.type, c.operationType, c.taxation));
  }
  zr24_contracts::dto::CheckPackageDto package;
  package.parameters.operationType = 5;
  const BuildOpenCorrectionCheckExResult refused =
      buildOpenCorrectionCheckExRequest(CorrectionOpenExMode::kFfd12, package);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ("Неподдерживаемый тип операции для чека коррекции", refused.error);

  package.parameters = {};
  package.parameters.cashierName = "Кассир";
  package.parameters.operationType = 1;
  package.parameters.correctionData = {1, "описание", "2024-03-05", "N5"};
  package.parameters.customerDetail.info = "Покупатель";
  // The date 2024-03-05 goes to the wire as day, month and two-digit year, 050324, and the
  // customer info and cashier name are carried over unchanged.
  const BuildOpenCorrectionCheckExResult built =
      buildOpenCorrectionCheckExRequest(CorrectionOpenExMode::kFfdPre12, package);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(0x81, built.request.correctionTypeMask);
  EXPECT_EQ("050324", built.request.correctionDate);
  EXPECT_EQ("N5", built.request.correctionNumber);
  EXPECT_EQ("Покупатель", built.request.customerInfo);
  EXPECT_EQ("Кассир", built.request.operatorName);
}

// The sum is rounded to kopecks (20.004 to 20, 3.333 to 3.33); where quantity times price misses
// that sum, the price becomes sum over quantity to four places: 3 x 33.33 = 99.99 misses 100 and
// gives 33.3333, 7 x 1 misses 1 and gives 0.1429, while 2 x 10 meets 20 and keeps 10; quantity 0
// keeps the price.
TEST(DocumentForming, PositionAmounts) {
  struct Case {
    double quantity, price, sum;
    double wirePrice, wireSum;
  };
  const Case cases[] = {{3, 33.33, 100, 33.3333, 100}, {2, 10, 20.004, 10, 20},
                        {0, 7.5, 3.333, 7.5, 3.33},     {7, 1, 1, 0.1429, 1},
                        {3000, 1, 1, 1.0 / 3000, 1}};  // 3000 x 0.0003 misses the sum: unrounded
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    const FiscalPositionWireAmounts a = normalizeFiscalPositionWireAmounts(c.quantity, c.price, c.sum);
    EXPECT_DOUBLE_EQ(c.quantity, a.quantity);
    EXPECT_DOUBLE_EQ(c.wirePrice, a.price);
    EXPECT_DOUBLE_EQ(c.wireSum, a.sum);
  }
  // The same kopeck rounding applies to negative sums: -1.499999 gives -1.5.
  EXPECT_DOUBLE_EQ(-1.5, roundPositionSumToKopecks(-1.499999));
}

// A negative amount becomes kind 4 with its magnitude, a positive one kind 2 with the amount as
// given, and zero kind 0.
TEST(DocumentForming, Discounts) {
  EXPECT_EQ(4, mapDiscountAmountToZr24Wire(-5).kind);
  EXPECT_DOUBLE_EQ(5, mapDiscountAmountToZr24Wire(-5).amount);
  EXPECT_EQ(0, mapDiscountAmountToZr24Wire(0).kind);
  EXPECT_EQ(2, mapDiscountAmountToZr24Wire(3.5).kind);
  EXPECT_DOUBLE_EQ(3.5, mapDiscountAmountToZr24Wire(3.5).amount);
}

TEST(DocumentForming, PositionNameIsCutOnACharacterBoundary) {
  std::string cyrillic;
  for (int i = 0; i < 150; ++i) cyrillic += "Ж";  // 300 bytes, two per character
  std::string odd = "x" + cyrillic;                // the 224th byte is the first half of a Ж
  struct Case {
    const char* name;
    std::string text;
    bool grouping, ffd12;
    const char* firmware;
    std::size_t bytes;
    bool prefixed;
  };
  // The body is cut to 224 bytes; the '&' prefix, added here only with grouping, ffd12 and
  // firmware 665.4.24 or later, costs one byte more, 225, and is not doubled on a name that
  // already starts with it: &Товар stays 11 bytes and an empty name becomes the lone '&'.
  const Case cases[] = {
      {"even cut", cyrillic, false, false, "", 224, false},
      {"odd cut keeps whole characters", odd, false, false, "", 223, false},
      {"prefixed", cyrillic, true, true, "665.4.24", 225, true},
      {"old firmware", cyrillic, true, true, "665.4.23", 224, false},
      {"not FFD 1.2", cyrillic, true, false, "665.4.41", 224, false},
      {"already prefixed", "&Товар", true, true, "665.4.41", 11, true},
      {"empty", "", true, true, "665.4.41", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = buildFiscalPositionName(c.text, c.grouping, c.ffd12, c.firmware);
    EXPECT_EQ(c.bytes, name.size());
    EXPECT_EQ(c.prefixed, !name.empty() && name[0] == '&');
    // An added '&' is stripped before checking that what remains is a leading part of the input; a
    // name that already had the prefix is compared whole.
    const std::string body = c.prefixed && c.text.rfind('&', 0) != 0 ? name.substr(1) : name;
    EXPECT_EQ(0u, c.text.rfind(body, 0)) << "a prefix of the name";
  }
  // A name starting with two '&' passes through as it is.
  EXPECT_EQ("&&x", buildFiscalPositionName("&&x", true, true, "665.4.41"));
}

// With no agent data on the position, the check's phone and vendorInn are used and agentType 31
// gives the top bit; a position's calculationAgent of 2 then gives mask 4, one shifted by the type
// in both cases.
TEST(DocumentForming, AgentExtras) {
  zr24_contracts::dto::CheckPositionDto position;
  zr24_contracts::dto::CheckParametersDto check;
  check.agentData.agentPhone = "check-phone";
  check.vendorData.vendorInn = "check-inn";
  check.agentType = 31;
  zr24_protocol::PositionExtrasRequest extras;
  fillPositionAgentExtras(position, check, extras);
  EXPECT_EQ("check-phone", extras.agentPhone);
  EXPECT_EQ("check-inn", extras.vendorInn);
  EXPECT_EQ(static_cast<int>(0x80000000u), extras.agentTypeMask);

  position.agentData.agentOperation = "own";
  position.calculationAgent = 2;
  fillPositionAgentExtras(position, check, extras);
  EXPECT_EQ("own", extras.agentOperation);
  EXPECT_EQ("", extras.agentPhone);  // the position's record replaces the check's whole
  EXPECT_EQ(4, extras.agentTypeMask);

  // With neither record carrying an agent type, the mask already in the extras stays 9.
  zr24_protocol::PositionExtrasRequest untouched;
  untouched.agentTypeMask = 9;
  fillPositionAgentExtras(zr24_contracts::dto::CheckPositionDto{},
                          zr24_contracts::dto::CheckParametersDto{}, untouched);
  EXPECT_EQ(9, untouched.agentTypeMask);
}

// Letter case does not matter here (Qr, PDF417, code128a) and the bare digit 8 is accepted as a
// code; every refused name returns false and leaves the output string as it was.
TEST(DocumentForming, BarcodeTypes) {
  const std::pair<const char*, const char*> known[] = {
      {"qr-code", "8"}, {"Qr", "8"}, {"8", "8"}, {"ean-13", "2"}, {"EAN 8", "3"},
      {"UPC-A", "0"}, {"Interleaved 2 of 5", "5"}, {"code128a", "9"}, {"PDF417", "7"}};
  for (const auto& [name, code] : known) {
    SCOPED_TRACE(name);
    std::string out = "unchanged";
    EXPECT_TRUE(mapBarcodeTypeToZr24Code(name, &out));
    EXPECT_EQ(code, out);
  }
  for (const char* name : {"CODE128", "Code 128 B", "", "--", "12"}) {
    SCOPED_TRACE(name);
    std::string out = "unchanged";
    EXPECT_FALSE(mapBarcodeTypeToZr24Code(name, &out));
    EXPECT_EQ("unchanged", out);
  }
}

// In packet mode 0x42, 0x47 and 0x24 do not wait for an answer while 0x57, 0x79 and 0x32 still do;
// 0x31 in packet mode waits with no I/O timeout and one attempt, against three outside it; the
// three attempts match retryCount, while 0x42 and 0x48 are tried once.
TEST(DocumentForming, ExecOptionsOfCheckCommands) {
  DeviceSession session;
  session.retryCount = 3;
  struct Case {
    std::uint8_t command;
    bool packet;
    bool wait, noTimeout;
    int attempts;
  };
  const Case cases[] = {
      {0x42, false, true, false, 1}, {0x48, false, true, false, 1}, {0x47, false, true, false, 3},
      {0x42, true, false, false, 1}, {0x47, true, false, false, 3}, {0x24, true, false, false, 3},
      {0x57, true, true, false, 3},  {0x79, true, true, false, 3},  {0x31, true, true, true, 1},
      {0x31, false, true, false, 3}, {0x32, true, true, false, 3},
  };
  for (const Case& c : cases) {
    // The trace is the command times ten plus the packet flag, e.g. 0x31 in packet mode shows as
    // 491.
    SCOPED_TRACE(static_cast<int>(c.command) * 10 + c.packet);
    session.packetModeActive = c.packet;
    const zr24_protocol::Zr24ExecOptions o = resolveExecOptions(session, c.command);
    EXPECT_EQ(c.wait, o.awaitResponse);
    EXPECT_EQ(c.noTimeout, o.noIoTimeout);
    EXPECT_EQ(c.attempts, o.attempts);
  }
}

TEST(DocumentForming, CloseOutput) {
  zr24_protocol::CloseDocumentExResponse reply;
  reply.checkNumber = 0;
  reply.shiftCheckNumber = 7;
  reply.shiftNumber = 3;
  reply.fiscalSign = "123";
  reply.date = "050324";
  reply.time = "101112";
  zr24_contracts::dto::DocumentOutputParametersDto out = mapCloseResponseToOutput(reply, "");
  EXPECT_EQ(7, out.checkNumber);
  EXPECT_EQ(7, out.shiftClosingCheckNumber);
  EXPECT_EQ(3, out.shiftNumber);
  EXPECT_EQ("www.nalog.gov.ru", out.addressSiteInspections);
  EXPECT_EQ("2024-03-05T10:11:12", out.dateTime);
  reply.checkNumber = 40;
  out = mapCloseResponseToOutput(reply, "site.example");
  EXPECT_EQ(40, out.checkNumber);
  EXPECT_EQ("site.example", out.addressSiteInspections);
}

}  // namespace
}  // namespace zr24_driver
