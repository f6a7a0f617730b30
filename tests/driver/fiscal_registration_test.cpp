// The registration command's record built from 1C's fiscal parameters: checks, masks, widths
// and the cuts that must never split a character.
#include "driver/fiscal_registration.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "protocol/zr24_cp866.h"

namespace {

using zr24_contracts::dto::OperationFnRequestDto;
using zr24_contracts::dto::ParametersFiscalDto;
using namespace zr24_driver::fiscal;
using zr24_protocol::utf8ToCp866;

constexpr const char* kValidInn = "1234567894";

OperationFnRequestDto validRequest() {
  OperationFnRequestDto request;
  request.deviceId = "ZR24EMU0000000000001";
  request.operationType = 2;
  ParametersFiscalDto& p = request.parametersFiscal;
  p.kktNumber = "0000000001050079";
  p.inn = kValidInn;
  p.taxationSystems = "0";
  p.saleLocation = "Магазин";
  p.companyName = "ООО Ромашка";
  p.saleAddress = "Москва{nl}ул. Ленина, 1";
  p.cashierName = "Иванов";
  p.ffdVersion = "1.2";
  return request;
}

FnRegistrationBuildResult build(const OperationFnRequestDto& request,
                                const char* firmware = "665.4.24") {
  return buildFnRegistrationWireParams(request, firmware);
}

TEST(FiscalRegistration, BuildsEveryFieldOfAFullRequest) {
  OperationFnRequestDto request = validRequest();
  ParametersFiscalDto& p = request.parametersFiscal;
  p.kktNumber = "123";
  // Separators are dropped before the INN check, so the record carries only the ten digits, as the
  // assertion below expects.
  p.inn = "1234-567-894";
  p.taxationSystems = "0,2,5";
  // These three flags, together with agent types 1 and 6, make up the deviceModeMask expected
  // below.
  p.isEncrypted = p.isAutomatic = p.isLottery = true;
  p.automaticNumber = "AUTOMAT-0000001";  // 15 characters, cut to 12
  p.agentTypes = "1,6";
  p.isMarking = p.isVendingMachine = p.isWholesaleTrade = true;
  p.ofdCompany = "ООО ОФД";
  p.ofdCompanyInn = "7704211201999";
  p.senderEmail = "kassa@example.ru";
  p.fnsUrl = "";
  p.cashierInn = "123456789047";
  // Read before building so the date check at the end can tell whether the clock moved while the
  // record was being built.
  const std::time_t before = std::time(nullptr);
  const FnRegistrationBuildResult result = build(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0, result.code);
  const auto& w = result.wireParams;
  EXPECT_EQ(0, w.fnReplaceFlag);
  EXPECT_EQ("0000000000000123", w.kktNumber);
  EXPECT_EQ("1234567894", w.inn);  // the validated digits
  // Taxation list 0,2,5 sets bits 0, 2 and 5 of the mask: 0x01 | 0x04 | 0x20 gives 0x25.
  EXPECT_EQ(0x25, w.taxationMask);
  // 0x200 and 0x4000 are agent types 1 and 6, each at bit 8 plus its code; the remaining three
  // bits come from the encrypted, automatic and lottery flags.
  EXPECT_EQ(0x1 | 0x4 | 0x8000 | 0x200 | 0x4000, w.deviceModeMask);
  // The cashier INN and the cashier name are joined with an ampersand and converted to CP866 as
  // one text.
  EXPECT_EQ(utf8ToCp866("123456789047&Иванов"), w.operatorName);
  EXPECT_EQ(utf8ToCp866("ООО Ромашка"), w.companyName1);
  EXPECT_EQ("", w.companyName2);
  EXPECT_EQ(utf8ToCp866("Москва"), w.saleAddress1);
  EXPECT_EQ(utf8ToCp866("ул. Ленина, 1"), w.saleAddress2);
  EXPECT_EQ(utf8ToCp866("Магазин"), w.saleLocation);
  EXPECT_EQ("AUTOMAT-0000", w.automaticNumber);
  EXPECT_EQ(utf8ToCp866("ООО ОФД"), w.ofdCompany);
  // The thirteen digits given are cut to the first twelve.
  EXPECT_EQ("770421120199", w.ofdCompanyInn);
  EXPECT_EQ("kassa@example.ru", w.senderEmail);
  // The empty tax service address given above is replaced by this default.
  EXPECT_EQ("www.nalog.gov.ru", w.fnsUrl);
  // With FFD 1.2 and firmware 665.4.24 the gated bits are allowed, so marking, vending and
  // wholesale all reach the mask.
  EXPECT_EQ(0x2 | 0x10 | 0x40, w.additionalModeMask);
  EXPECT_EQ(4, w.ffdVersion);
  // The local date of the moment of building (a midnight between the two reads aside).
  std::tm now{};
  const std::time_t after = std::time(nullptr);
  localtime_r(&after, &now);
  // When two or more seconds passed between the reads, the date is not compared, so a slow run
  // cannot fail on a day that may have changed.
  if (after - before < 2) {
    EXPECT_EQ(now.tm_mday, w.date.value.tm_mday);
    EXPECT_EQ(now.tm_year, w.date.value.tm_year);
  }
}

// The replace flag becomes 1 when the operation type is 1 or the registration reason is 1; type 2
// with reason 4 leaves it 0, while type 1 sets it whatever the reason.
TEST(FiscalRegistration, ReplaceFlagFromOperationTypeOrReason) {
  struct Case {
    int operationType;
    int reason;
    int flag;
  };
  const Case cases[] = {{1, 0, 1}, {2, 0, 0}, {2, 1, 1}, {2, 4, 0}, {1, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operationType << "/" << c.reason);
    OperationFnRequestDto request = validRequest();
    request.operationType = c.operationType;
    request.parametersFiscal.registrationReasonCode = c.reason;
    const FnRegistrationBuildResult result = build(request);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(c.flag, result.wireParams.fnReplaceFlag);
  }
}

// Each refusal with its code and text; the record keeps its defaults.
TEST(FiscalRegistration, RefusesWithTheFirstFailingCheck) {
  struct Case {
    const char* name;
    void (*change)(ParametersFiscalDto&);
    int code;
    const char* text;
  };
  // The cases run in the order the build checks them, and each case breaks only what its check
  // needs, with the first also breaking taxation and INN to show that the FFD 1.0 check comes
  // first.
  const Case cases[] = {
      {"BSO under FFD 1.0 comes before everything",
       [](ParametersFiscalDto& p) {
         p.bsoSing = true;
         p.ffdVersion = "1.0";
         p.taxationSystems = "";
         p.inn = "1";
       },
       2009, "Режим БСО/автомат недоступен для ФФД 1.0"},
      {"automat under FFD 1.00",
       [](ParametersFiscalDto& p) {
         p.isAutomatic = true;
         p.automaticNumber = "1";
         p.ffdVersion = "1.00";
       },
       2009, "Режим БСО/автомат недоступен для ФФД 1.0"},
      {"no taxation", [](ParametersFiscalDto& p) { p.taxationSystems = ""; }, 2,
       "Не задана система налогообложения"},
      {"taxation with a blank", [](ParametersFiscalDto& p) { p.taxationSystems = "0, 1"; }, 2,
       "Не задана система налогообложения"},
      {"bad INN", [](ParametersFiscalDto& p) { p.inn = "1234567895"; }, 2010,
       "Некорректный ИНН организации"},
      {"registration number with a letter", [](ParametersFiscalDto& p) { p.kktNumber = "12a"; },
       2011, "Некорректный регистрационный номер ККТ"},
      {"registration number of 17 digits",
       [](ParametersFiscalDto& p) { p.kktNumber = "00000000010500791"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
      {"automat without number", [](ParametersFiscalDto& p) { p.isAutomatic = true; }, 2017,
       "Не задан номер автомата"},
      {"no place of settlement", [](ParametersFiscalDto& p) { p.saleLocation = ""; }, 2017,
       "Не указан адрес места расчётов"},
      {"unknown FFD", [](ParametersFiscalDto& p) { p.ffdVersion = "1.3"; }, 2017,
       "Неподдерживаемая версия ФФД"},
      {"place of 60 Cyrillic letters (120 bytes)",
       [](ParametersFiscalDto& p) {
         // Sixty two-byte letters make 120 bytes, which the build refuses;
         // CutsNeverSplitACharacter shows that 112 bytes still pass whole.
         p.saleLocation.clear();
         for (int i = 0; i < 60; ++i) p.saleLocation += "Я";
       },
       2017, "Превышена длина места расчётов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperationFnRequestDto request = validRequest();
    c.change(request.parametersFiscal);
    const FnRegistrationBuildResult result = build(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.text, result.message);
    // A refused build leaves the record at its defaults: an empty registration number and wire FFD
    // code 2.
    EXPECT_EQ("", result.wireParams.kktNumber);
    EXPECT_EQ(2, result.wireParams.ffdVersion);
  }
}

// Shorter numbers are padded with leading zeros to sixteen digits, and an empty number becomes
// sixteen zeros and is accepted; seventeen digits or any letter are refused with 2011.
TEST(FiscalRegistration, RegistrationNumberPaddedToSixteenDigits) {
  struct Case {
    const char* given;
    const char* sent;
  };
  const Case cases[] = {{"123", "0000000000000123"},
                        {"1234567890123456", "1234567890123456"},
                        {"", "0000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    OperationFnRequestDto request = validRequest();
    request.parametersFiscal.kktNumber = c.given;
    const FnRegistrationBuildResult result = build(request);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(c.sent, result.wireParams.kktNumber);
  }
}

TEST(FiscalRegistration, FfdTextAndNewModeGate) {
  struct Case {
    const char* ffdVersion;
    const char* ffdKkt;
    const char* ffdFn;
    const char* firmware;
    int wire;
    int additional;  // IsAutomaticPrinter, IsCateringServices, IsWholesaleTrade and IsMarking
  };
  // With ffdVersion empty, the first non-empty of ffdVersionKkt and ffdVersionFn is used: kkt 1.2
  // beats fn 1.1, and kkt 1.0.5 beats fn 1.2. Bits 0x10, 0x20 and 0x40 need wire code 4 and a
  // firmware such as 665.4.24 or 665.5.0, while 665.4.23 or an empty firmware text keeps them out.
  // Bit 0x02 is set in every case.
  const Case cases[] = {
      {"1.2", "", "", "665.4.24", 4, 0x72},      {"1.20", "", "", "665.5.0", 4, 0x72},
      {"1.2", "", "", "665.4.23", 4, 0x02},      {"1.2", "", "", "", 4, 0x02},
      {"1.1", "", "", "665.4.24", 2, 0x02},      {"", "", "", "665.4.24", 2, 0x02},
      {"", "1.2", "1.1", "665.4.24", 4, 0x72},   {"", "", "1.2", "665.4.24", 4, 0x72},
      {"", "1.0.5", "1.2", "665.4.24", 2, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.ffdVersion << "|" << c.ffdKkt << "|" << c.ffdFn << "|" << c.firmware);
    OperationFnRequestDto request = validRequest();
    ParametersFiscalDto& p = request.parametersFiscal;
    p.ffdVersion = c.ffdVersion;
    p.ffdVersionKkt = c.ffdKkt;
    p.ffdVersionFn = c.ffdFn;
    p.isAutomaticPrinter = p.isCateringServices = p.isWholesaleTrade = p.isMarking = true;
    const FnRegistrationBuildResult result = build(request, c.firmware);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(c.wire, result.wireParams.ffdVersion);
    EXPECT_EQ(c.additional, result.wireParams.additionalModeMask);
  }
}

TEST(FiscalRegistration, OptionalTexts) {
  OperationFnRequestDto request = validRequest();
  ParametersFiscalDto& p = request.parametersFiscal;
  p.isOffline = true;
  // With isOffline set, this ten-digit OFD INN reaches the record as twelve zeros.
  p.ofdCompanyInn = "7704211201";
  // An address without an at sign is dropped from the record instead of refusing the registration.
  p.senderEmail = "no-at-sign.example.ru";
  // Any other non-empty address, including non-ASCII text, is kept and converted to CP866.
  p.fnsUrl = "https://tax.example/путь";
  // An empty cashier name falls back to Администратор, and with no cashier INN no ampersand prefix
  // is added.
  p.cashierName = "";
  FnRegistrationBuildResult result = build(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("000000000000", result.wireParams.ofdCompanyInn);
  EXPECT_EQ("", result.wireParams.senderEmail);  // dropped without an error
  EXPECT_EQ(utf8ToCp866("https://tax.example/путь"), result.wireParams.fnsUrl);
  EXPECT_EQ(utf8ToCp866("Администратор"), result.wireParams.operatorName);
  EXPECT_EQ("", result.wireParams.automaticNumber);  // not an automat
  // Only the offline bit remains, because no agent types and none of the other mode flags are set
  // here.
  EXPECT_EQ(0x2, result.wireParams.deviceModeMask);
}

// A cut inside a two-byte character would reach the fiscal storage as "?": the texts are cut
// back to the last whole character within their byte limits.
TEST(FiscalRegistration, CutsNeverSplitACharacter) {
  OperationFnRequestDto request = validRequest();
  ParametersFiscalDto& p = request.parametersFiscal;
  const std::string ascii43(43, 'A');
  const std::string ascii63(63, 'O');
  // Я takes two UTF-8 bytes, so after 43 one-byte letters it would cross the first line's byte
  // limit; the line is cut back before it, and companyName1 keeps only the 43 letters.
  p.companyName = ascii43 + "Яблоко";
  p.saleAddress = "Адрес{nl}" + ascii43 + "Я";
  p.ofdCompany = ascii63 + "Ф";
  std::string place;
  // Places are measured in UTF-8 bytes before conversion, and these 112 bytes still pass whole.
  for (int i = 0; i < 56; ++i) place += "Ж";  // exactly 112 bytes
  p.saleLocation = place;
  const FnRegistrationBuildResult result = build(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(ascii43, result.wireParams.companyName1);
  EXPECT_EQ(ascii43, result.wireParams.saleAddress2);
  EXPECT_EQ(ascii63, result.wireParams.ofdCompany);
  EXPECT_EQ(utf8ToCp866(place), result.wireParams.saleLocation);
  // Converting half of a two-byte character would leave a question mark, so its absence shows the
  // cut fell on a character boundary.
  EXPECT_EQ(std::string::npos, result.wireParams.companyName1.find('?'));
}

TEST(FiscalRegistration, SplitTwoLines) {
  struct Case {
    const char* text;
    std::size_t maximum;
    const char* line1;
    const char* line2;
  };
  // The text is split only at the first delimiter, and the second line keeps any later ones. Each
  // line is then cut to at most maximum bytes, backing off to a character boundary. For example,
  // ЯЯЯ is six bytes, and a cut at five would split the third letter, so four bytes remain.
  const Case cases[] = {
      {"", 44, "", ""},
      {"one{nl}two{nl}three", 44, "one", "two{nl}three"},
      {"one{nl}", 44, "one", ""},
      {"{nl}two", 44, "", "two"},
      {"abcdefgh", 5, "abcde", ""},
      {"abcdefgh{nl}ijklmnop", 5, "abcde", "ijklm"},
      {"abcdЯ", 5, "abcd", ""},  // "Я" would be split at byte 5
      {"ЯЯЯ", 5, "ЯЯ", ""},
      {"ab\xD0", 5, "ab\xD0", ""},  // a broken byte counts on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SplitTwoLinesResult result = splitTwoLines(c.text, kNewLineDelimiter, c.maximum);
    EXPECT_EQ(c.line1, result.line1);
    EXPECT_EQ(c.line2, result.line2);
  }
}

TEST(FiscalRegistration, TaxationAndAgentLists) {
  struct Case {
    const char* text;
    std::optional<int> taxation;
    std::optional<int> agents;
  };
  // Taxation accepts only the codes 0 to 5, written as bare digits. Agent types accept 0 to 6 and
  // are read leniently like stoi, so a leading blank, a plus sign or trailing text still pass.
  // Each code sets one bit, from bit 0 for taxation and from bit 8 for agents; repeats are
  // harmless, and leading zeros read as the number. An empty list gives no taxation mask but an
  // agent mask of 0. Empty items, negatives and numbers too large for int give nullopt from both.
  const Case cases[] = {
      {"", std::nullopt, 0},
      {"0", 0x1, 0x100},
      {"0,2,5", 0x25, 0x2500},
      {"1,1", 0x2, 0x200},
      {"6", std::nullopt, 0x4000},
      {"7", std::nullopt, std::nullopt},
      {" 1", std::nullopt, 0x200},  // agents read like stoi; taxation digits only
      {"+1", std::nullopt, 0x200},
      {"1x", std::nullopt, 0x200},
      {"0, 1", std::nullopt, 0x300},
      {"0,", std::nullopt, std::nullopt},
      {",0", std::nullopt, std::nullopt},
      {"0,,1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"x", std::nullopt, std::nullopt},
      {"005", 0x20, 0x2000},
      {"99999999999999999999", std::nullopt, std::nullopt},  // no overflow, no exception
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.taxation, parseTaxationMask(c.text));
    EXPECT_EQ(c.agents, parseAgentTypesMask(c.text));
  }
}

// An agent list that fails to parse is ignored rather than refused, so only the service flag's bit
// 0x8 reaches the mask.
TEST(FiscalRegistration, InvalidAgentListAddsNoBitsAndNoError) {
  OperationFnRequestDto request = validRequest();
  request.parametersFiscal.agentTypes = "7";
  request.parametersFiscal.isService = true;
  const FnRegistrationBuildResult result = build(request);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0x8, result.wireParams.deviceModeMask);
}

// FFD 1.0, 1.05 and 1.1, written with or without a trailing zero or a third part, and the empty
// text all map to 2.
TEST(FiscalRegistration, FfdWireCodes) {
  const char* const two[] = {"", "1.0", "1.00", "1.0.0", "1.05", "1.0.5", "1.1", "1.10"};
  for (const char* text : two) EXPECT_EQ(std::optional<int>(2), mapFfdVersionToWire(text)) << text;
  // Only the exact texts 1.2 and 1.20 map to wire code 4.
  EXPECT_EQ(std::optional<int>(4), mapFfdVersionToWire("1.2"));
  EXPECT_EQ(std::optional<int>(4), mapFfdVersionToWire("1.20"));
  // Trailing blanks, prefixes and unknown versions give nullopt, which the full build reports as
  // error 2017.
  for (const char* text : {"1.3", "2", "1.2 ", "FFD 1.2", "1"}) {
    EXPECT_EQ(std::nullopt, mapFfdVersionToWire(text)) << text;
  }
}

}  // namespace
