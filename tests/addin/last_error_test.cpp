// The last error as 1C reads it through GetLastError: its two languages across SetLocale and
// SetUserInterfaceLanguageCode, the localization methods, an exception inside a call, and
// a failure reported by the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_test::AddinHost;
using zr24_test::LogWindow;
using zr24_test::VariantArray;
using zr24_test::variantText;

// Each test gets a fresh host created with u"ru"; lastError returns the stored code and fills the
// text when given a pointer.
class LastErrorTest : public ::testing::Test {
 protected:
  // ASSERT inside SetUp stops the test before its body runs if the host cannot be created, and
  // prints the host's error text.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }
  // Makes 1005 the last error: a function call of a method number without entry.
  void failACall() {
    zr24_addin::tVariant result{};
    // The return value is ignored; only the last error this call leaves behind matters to the
    // callers.
    host_.component()->CallAsFunc(77, &result, nullptr, 0);
  }
  std::u16string description() {
    std::u16string text;
    // The code is dropped; callers that need it call lastError themselves.
    host_.lastError(&text);
    return text;
  }
  AddinHost host_;
};

TEST_F(LastErrorTest, StartsWithoutErrorInRussian) {
  std::u16string text;
  // A new component reports code 0 and the Russian "no errors" text before any call has failed.
  EXPECT_EQ(0, host_.lastError(&text));
  EXPECT_EQ(u"Ошибок нет", text);
}

TEST_F(LastErrorTest, EnglishOnlyWhenLocaleAndLanguageBothLeaveRussian) {
  struct Case {
    const char16_t* locale;
    const char16_t* language;
    bool russian;
  };
  // Expected rule: Russian whenever the locale or the language starts with "ru" in any letter case
  // (en_US with Ru, Russian with de, de_DE with RU). Otherwise English: a lone "r", empty strings
  // and a null locale all give English.
  const Case cases[] = {
      {u"en_US", u"ru", true},  {u"en_US", u"en", false}, {u"EN", u"Ru", true},
      {u"RU_ru", u"en", true},  {u"Russian", u"de", true}, {nullptr, u"en", false},
      {u"r", u"r", false},      {u"", u"", false},         {u"de_DE", u"RU", true},
  };
  // The error is set only once; each case just changes the two settings, so the same stored 1005
  // must be re-worded without another failing call.
  failACall();
  for (const Case& c : cases) {
    // A null locale is printed as "<null>" rather than passed to toU8.
    SCOPED_TRACE(zr24_test::toU8(c.locale != nullptr ? c.locale : u"<null>") + " " +
                 zr24_test::toU8(c.language));
    host_.component()->SetLocale(c.locale);
    host_.component()->SetUserInterfaceLanguageCode(c.language);
    std::u16string text;
    EXPECT_EQ(1005, host_.lastError(&text));
    EXPECT_EQ(c.russian ? u"Метод не поддерживает вызов как функция"
                        : u"Method cannot be called as function",
              text);
  }
}

// The window opens before the calls, so only their lines are read. A null interface language is
// logged as an empty value.
TEST_F(LastErrorTest, LocaleAndLanguageAreLogged) {
  LogWindow window;
  host_.component()->SetLocale(u"en_US");
  host_.component()->SetUserInterfaceLanguageCode(nullptr);
  EXPECT_EQ(std::vector<std::string>{"value=en_US"}, window.messages("AddInFacade", "setLocale"));
  EXPECT_EQ(std::vector<std::string>{"value="}, window.messages("AddInFacade", "setUserLanguage"));
  // The component's SetLocale wrapper must log exactly one enter and one exit line and nothing
  // else.
  const std::vector<std::string> guard = {"enter", "exit"};
  EXPECT_EQ(guard, window.messages("Zr24AddInComponent", "SetLocale"));
}

TEST_F(LastErrorTest, GetLastErrorChecksItsParameterAndKeepsTheError) {
  VariantArray two(2);
  zr24_addin::tVariant result{};
  // Two parameters where the message asks for one: the call fails and leaves the result empty.
  EXPECT_FALSE(host_.component()->CallAsFunc(2, &result, two.data(), two.count()));
  EXPECT_EQ(zr24_addin::kVtEmpty, result.type);
  std::u16string text;
  EXPECT_EQ(1010, host_.lastError(&text));
  EXPECT_EQ(u"GetLastError требует один OUT-параметр (ErrorDescription)", text);
  EXPECT_EQ(1010, host_.lastError(&text));  // reading does not reset it
}

// After failACall stores 1005 and the host refuses an allocation, the call still succeeds. It
// returns the earlier 1005 in its result, leaves the out parameter empty and logs code 1011. Only
// afterwards does the stored error become the memory-failure text.
TEST_F(LastErrorTest, GetLastErrorWithoutHostMemoryReportsTheOldCode) {
  failACall();
  LogWindow window;
  host_.memory.refuseAllocation(1);
  VariantArray params(1);
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host_.component()->CallAsFunc(2, &result, params.data(), 1));
  EXPECT_EQ(zr24_addin::kVtI4, result.type);
  EXPECT_EQ(1005, result.value.i32);
  EXPECT_EQ(zr24_addin::kVtEmpty, params[0].type);
  EXPECT_EQ(std::vector<std::string>{"code=1011 setOutDescriptionOk=false"},
            window.messages("Zr24AddInComponent", "GetLastError"));
  EXPECT_EQ(u"Не удалось выделить память под описание ошибки", description());
}

TEST_F(LastErrorTest, SetLocalizationStoresAPatternWithItsRootTag) {
  struct Case {
    const char16_t* language;
    const char16_t* pattern;
    bool stored;
    int code;
  };
  // The pattern is stored whole once it contains "<Localization" after other text. A lowercase
  // root or an empty pattern gives 1004, and an empty language gives 1003.
  const Case cases[] = {
      {u"en", u"text before <Localization><String id=\"x\"/></Localization>", true, 0},
      {u"en", u"<localization/>", false, 1004},
      {u"en", u"", false, 1004},
      {u"", u"<Localization/>", false, 1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zr24_test::toU8(c.pattern));
    // A host of its own per case, so a pattern stored by one case cannot show up in the next.
    AddinHost host;
    std::string error;
    ASSERT_TRUE(host.create(u"ru", &error)) << error;
    VariantArray params(2);
    params.setString(0, c.language);
    params.setString(1, c.pattern);
    zr24_addin::tVariant result{};
    // The call returns true even when it rejects the pattern; the boolean result and the last
    // error tell the outcome.
    ASSERT_TRUE(host.component()->CallAsFunc(3, &result, params.data(), 2));
    EXPECT_EQ(c.stored, result.value.boolean);
    EXPECT_EQ(c.code, host.lastError(nullptr));

    VariantArray out(1);
    ASSERT_TRUE(host.component()->CallAsFunc(5, &result, out.data(), 1));
    EXPECT_TRUE(result.value.boolean);
    EXPECT_EQ(c.stored ? std::u16string(c.pattern)
                       : u"<Localization><String id=\"driver.description\" value=\"ZR24 "
                         u"driver\"/></Localization>",
              variantText(out[0]));
    // A successful read puts the last error back to 0, even right after a rejection.
    EXPECT_EQ(0, host.lastError(nullptr));
  }
}

// With locale en_US and the localization language stored as en, the next error text comes out in
// English.
TEST_F(LastErrorTest, SetLocalizationLanguageJoinsTheLanguageChoice) {
  host_.component()->SetLocale(u"en_US");
  VariantArray params(2);
  params.setString(0, u"en");
  params.setString(1, u"<Localization/>");
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host_.component()->CallAsFunc(3, &result, params.data(), 2));
  failACall();
  EXPECT_EQ(u"Method cannot be called as function", description());
}

TEST_F(LastErrorTest, SetLocalizationParameterErrors) {
  zr24_addin::tVariant result{};
  VariantArray one(1);
  // A wrong parameter count makes the call fail, while wrong parameter types further down keep the
  // call successful with a false result.
  EXPECT_FALSE(host_.component()->CallAsFunc(3, &result, one.data(), 1));
  EXPECT_EQ(1034, host_.lastError(nullptr));

  VariantArray numeric(2);
  numeric.setInt(0, 7);
  numeric.setString(1, u"<Localization/>");
  EXPECT_TRUE(host_.component()->CallAsFunc(3, &result, numeric.data(), 2));
  EXPECT_EQ(zr24_addin::kVtBool, result.type);
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(1035, host_.lastError(nullptr));

  VariantArray narrow(2);
  narrow.setString(0, u"en");
  narrow.setType(1, zr24_addin::kVtPstr);
  EXPECT_TRUE(host_.component()->CallAsFunc(3, &result, narrow.data(), 2));
  EXPECT_EQ(1036, host_.lastError(nullptr));
}

TEST_F(LastErrorTest, PatternIsReadOnlyAsFarAsItsLengthField) {
  VariantArray params(2);
  params.setString(0, u"en");
  // 15 is exactly the length of "<Localization/>", so the "TAIL" past the length field must not be
  // read.
  params.setStringWithLength(1, u"<Localization/>TAIL", 15);
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host_.component()->CallAsFunc(3, &result, params.data(), 2));
  VariantArray out(1);
  ASSERT_TRUE(host_.component()->CallAsFunc(5, &result, out.data(), 1));
  EXPECT_EQ(u"<Localization/>", variantText(out[0]));
}

TEST_F(LastErrorTest, GetLocalizationPatternNeedsItsParameterAndHostMemory) {
  zr24_addin::tVariant result{};
  // No out parameter: the call fails with 1029. A refused allocation instead keeps the call
  // successful but returns false.
  EXPECT_FALSE(host_.component()->CallAsFunc(5, &result, nullptr, 0));
  EXPECT_EQ(1029, host_.lastError(nullptr));
  host_.memory.refuseAllocation(1);
  VariantArray out(1);
  EXPECT_TRUE(host_.component()->CallAsFunc(5, &result, out.data(), 1));
  EXPECT_FALSE(result.value.boolean);
  EXPECT_EQ(u"Не удалось выделить память под шаблон локализации", description());
}

// An exception inside a call must not leave "no error" behind for a call that failed.
TEST_F(LastErrorTest, AnExceptionInACallBecomesAnInternalError) {
  // The same failure is repeated under each language, checking both wordings of code 1001.
  for (const char16_t* language : {u"ru", u"en"}) {
    host_.component()->SetLocale(language);
    host_.component()->SetUserInterfaceLanguageCode(language);
    LogWindow window;
    host_.memory.throwOnAllocation(1);
    VariantArray params(1);
    zr24_addin::tVariant result{};
    EXPECT_FALSE(host_.component()->CallAsFunc(2, &result, params.data(), 1));
    // Exactly four lines are expected, the exception line third and "exit_fallback" fourth.
    const std::vector<std::string> lines = window.messages("Zr24AddInComponent", "CallAsFunc");
    ASSERT_EQ(4u, lines.size());  // no end line
    EXPECT_EQ("Unhandled std::exception: host allocator failed", lines[2]);
    EXPECT_EQ("exit_fallback", lines[3]);
    std::u16string text;
    EXPECT_EQ(1001, host_.lastError(&text));
    // The exception's own message follows a language-specific prefix.
    EXPECT_EQ(std::u16string(language) == u"ru"
                  ? u"Внутренняя ошибка компоненты: host allocator failed"
                  : u"Internal component error: host allocator failed",
              text);
  }
}

// A failure of the driver core reaches 1C with the core's prefix in the Russian text and the
// message alone in English; the dispatcher logs it once, and nothing else logs it again.
TEST_F(LastErrorTest, ADispatchedFailureIsWordedByItsLayerAndLoggedOnce) {
  LogWindow window;
  VariantArray params(1);
  params.setString(0, u"no-such-register");
  zr24_addin::tVariant result{};
  // The dispatcher failure comes back as a successful call with a false boolean; the detail lives
  // only in the last error.
  EXPECT_TRUE(host_.component()->CallAsFunc(31, &result, params.data(), 1));
  EXPECT_EQ(zr24_addin::kVtBool, result.type);
  EXPECT_FALSE(result.value.boolean);
  std::u16string text;
  EXPECT_EQ(3005, host_.lastError(&text));
  EXPECT_EQ(u"Ошибка ядра драйвера: Device session is not found", text);
  // The message is logged once, by OperationHandler; the facade logs only "ok=false".
  EXPECT_EQ(std::vector<std::string>{"error code=3005 message=Device session is not found"},
            window.messages("OperationHandler", "DisconnectEquipment"));
  EXPECT_EQ(std::vector<std::string>{"ok=false"},
            window.messages("AddInFacade", "disconnectEquipment"));
  // Switching both settings to English re-words the stored 3005 without any new call, and the
  // core's prefix is dropped.
  host_.component()->SetLocale(u"en");
  host_.component()->SetUserInterfaceLanguageCode(u"en");
  EXPECT_EQ(u"Device session is not found", description());
}

}  // namespace
