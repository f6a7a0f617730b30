// The component object through its Native API interfaces, driven by the test host: the
// constant answers, the host pointers, the names it hands out through the host's memory
// manager (also when the host refuses or fails), the method table and the lookups.
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "addin/log_window.h"
#include "addin/method_table.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_test::AddinHost;
using zr24_test::AddinLibrary;
using zr24_test::expectedMethods;
using zr24_test::ExpectedMethod;
using zr24_test::IComponentBase;
using zr24_test::LogWindow;
using zr24_test::toU16;

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here makes gtest skip the test body, and the error text from create is
    // printed with it.
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
    // The component pointer comes from host_ and is used only while the fixture's host_ lives,
    // that is, for one test.
    component_ = host_.component();
  }
  AddinHost host_;
  IComponentBase* component_ = nullptr;
};

// Cyrillic and Latin letters of the method names in one case or the other, written here
// without any locale.
std::u16string changeCase(std::u16string text, bool upper) {
  // Lower and upper case sit 0x20 apart in UTF-16 for both alphabets: 'a' 0x61 becomes 'A' 0x41,
  // and 'б' U+0431 becomes 'Б' U+0411. Letters outside the two ranges, such as ё, stay as they
  // are.
  for (char16_t& unit : text) {
    if (upper) {
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 0x20);
      // This runs after the Latin step, whose results (0x41..0x5A) cannot fall into the Cyrillic
      // range, so no letter is shifted twice.
      if (unit >= u'а' && unit <= u'я') unit = static_cast<char16_t>(unit - 0x20);
    } else {
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
      if (unit >= u'А' && unit <= u'Я') unit = static_cast<char16_t>(unit + 0x20);
    }
  }
  return text;
}

TEST_F(ComponentTest, AnswersTheConstantQuestions) {
  zr24_addin::tVariant value{};
  // The component has 32 methods and no properties, so every property call refuses and FindProp
  // answers -1 whatever the name.
  EXPECT_EQ(2000, component_->GetInfo());
  EXPECT_EQ(32, component_->GetNMethods());
  EXPECT_EQ(0, component_->GetNProps());
  EXPECT_EQ(-1, component_->FindProp(u"Anything"));
  EXPECT_EQ(nullptr, component_->GetPropName(0, 0));
  EXPECT_FALSE(component_->GetPropVal(0, &value));
  EXPECT_FALSE(component_->SetPropVal(0, &value));
  EXPECT_FALSE(component_->IsPropReadable(0));
  EXPECT_FALSE(component_->IsPropWritable(0));
  // The loop runs over ids 0..31, the same count GetNMethods reports, and checks that parameter 0
  // of each method has no default value.
  for (long method = 0; method < 32; ++method) {
    EXPECT_FALSE(component_->GetParamDefValue(method, 0, &value));
  }
}

TEST_F(ComponentTest, EachOperationTracesEnterAndExit) {
  // The window exists before the call, so the trace of the call falls inside it. The messages are
  // read back by the component's source name and the operation name.
  LogWindow window;
  component_->GetInfo();
  const std::vector<std::string> expected = {"enter", "exit"};
  EXPECT_EQ(expected, window.messages("Zr24AddInComponent", "GetInfo"));
}

TEST_F(ComponentTest, InitAndSetMemManagerTellWhetherTheyGotAnObject) {
  LogWindow window;
  // Both calls refuse a null object. Only the two Init traces are compared below; setMemManager
  // logs under its own name.
  EXPECT_FALSE(component_->Init(nullptr));
  EXPECT_FALSE(component_->setMemManager(nullptr));
  // The static_cast hands over the connection through its IAddInDefBaseEx base, which is the type
  // Init takes.
  EXPECT_TRUE(component_->Init(static_cast<zr24_addin::IAddInDefBaseEx*>(&host_.connection)));
  const std::vector<std::string> expected = {"enter", "ok=false paramDump=enabled_v2", "exit",
                                             "enter", "ok=true paramDump=enabled_v2", "exit"};
  EXPECT_EQ(expected, window.messages("Zr24AddInComponent", "Init"));
}

TEST_F(ComponentTest, RegisterExtensionAsAllocatesNineUnitsFromTheHost) {
  // The requests are cleared first, so the list below holds only this call's allocation.
  host_.memory.clearRequests();
  LogWindow window;
  char16_t* name = nullptr;
  ASSERT_TRUE(component_->RegisterExtensionAs(&name));
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(u"ZefaP_44", std::u16string(name));
  // 18 bytes are 9 UTF-16 units: the 8 letters of "ZefaP_44" plus the terminator, each 2 bytes.
  EXPECT_EQ(std::vector<unsigned long>{18}, host_.memory.requests());

  EXPECT_FALSE(component_->RegisterExtensionAs(nullptr));
  EXPECT_EQ(1u, host_.memory.requests().size());  // nothing asked for a null address
  // Refuses the next allocation, so the call fails and leaves the caller's pointer null.
  host_.memory.refuseAllocation(1);
  char16_t* refused = nullptr;
  EXPECT_FALSE(component_->RegisterExtensionAs(&refused));
  EXPECT_EQ(nullptr, refused);

  // Three calls give three enter/result/exit triples; the null-address call is logged as ok=false
  // like the refused one.
  const std::vector<std::string> expected = {"enter", "ok=true",  "exit", "enter", "ok=false",
                                             "exit",  "enter",    "ok=false", "exit"};
  EXPECT_EQ(expected, window.messages("Zr24AddInComponent", "RegisterExtensionAs"));
}

TEST_F(ComponentTest, TableNamesCountsAndResultsMatchTheInterface) {
  for (const ExpectedMethod& method : expectedMethods()) {
    SCOPED_TRACE(method.nameEn);
    host_.memory.clearRequests();
    // Index 0 selects the English name and 1 the Russian one; each name is copied into memory from
    // the host, as the request sizes below show.
    const char16_t* english = component_->GetMethodName(method.id, 0);
    const char16_t* russian = component_->GetMethodName(method.id, 1);
    ASSERT_NE(nullptr, english);
    ASSERT_NE(nullptr, russian);
    EXPECT_EQ(toU16(method.nameEn), std::u16string(english));
    EXPECT_EQ(toU16(method.nameRu), std::u16string(russian));
    // Each name costs (length + 1) * 2 bytes; for example, "GetDataKKT" has 10 units, so 22 bytes
    // are requested.
    const std::vector<unsigned long> requested = {
        static_cast<unsigned long>((toU16(method.nameEn).size() + 1) * 2),
        static_cast<unsigned long>((toU16(method.nameRu).size() + 1) * 2)};
    EXPECT_EQ(requested, host_.memory.requests());
    EXPECT_EQ(nullptr, component_->GetMethodName(method.id, 2));
    EXPECT_EQ(method.paramCount, component_->GetNParams(method.id));
    EXPECT_TRUE(component_->HasRetVal(method.id));
    // The IN and OUT positions together name every parameter once.
    std::vector<int> seen(static_cast<std::size_t>(method.paramCount), 0);
    // seen.at throws if a listed position is outside 0..paramCount-1, which turns a bad table
    // entry into a test error instead of a silent write.
    for (long p : method.in) ++seen.at(static_cast<std::size_t>(p));
    for (long p : method.out) ++seen.at(static_cast<std::size_t>(p));
    EXPECT_EQ(std::vector<int>(seen.size(), 1), seen);
  }
  // Ids just below and just above the table, and one far outside it, all give 0 parameters, no
  // return value and no name.
  for (long outside : {-1L, 32L, 1000L}) {
    EXPECT_EQ(0, component_->GetNParams(outside));
    EXPECT_FALSE(component_->HasRetVal(outside));
    EXPECT_EQ(nullptr, component_->GetMethodName(outside, 0));
  }
}

TEST_F(ComponentTest, MethodNameNeedsTheHostsMemory) {
  // Only the first request is refused: that call returns null, and the next one for the same id
  // succeeds.
  host_.memory.refuseAllocation(1);
  EXPECT_EQ(nullptr, component_->GetMethodName(29, 1));
  const char16_t* name = component_->GetMethodName(29, 1);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(u"ПолучитьПараметрыККТ", std::u16string(name));

  // Done drops the memory manager. Init alone does not bring it back, and names stay null until
  // setMemManager is called again.
  component_->Done();
  EXPECT_EQ(nullptr, component_->GetMethodName(29, 0));
  EXPECT_TRUE(component_->Init(static_cast<zr24_addin::IAddInDefBaseEx*>(&host_.connection)));
  EXPECT_EQ(nullptr, component_->GetMethodName(29, 0));  // no memory manager since Done
  EXPECT_TRUE(component_->setMemManager(static_cast<zr24_addin::IMemoryManager*>(&host_.memory)));
  EXPECT_EQ(u"GetDataKKT", std::u16string(component_->GetMethodName(29, 0)));
}

// The English name matches whatever its letter case, through changeCase without any locale.
TEST_F(ComponentTest, FindsEveryMethodByEitherNameAndTheEnglishOneInAnyCase) {
  for (const ExpectedMethod& method : expectedMethods()) {
    const std::u16string english = toU16(method.nameEn);
    SCOPED_TRACE(method.nameEn);
    EXPECT_EQ(method.id, component_->FindMethod(english.c_str()));
    EXPECT_EQ(method.id, component_->FindMethod(toU16(method.nameRu).c_str()));
    EXPECT_EQ(method.id, component_->FindMethod(changeCase(english, true).c_str()));
    EXPECT_EQ(method.id, component_->FindMethod(changeCase(english, false).c_str()));
  }
}

// Russian names match in another letter case through a Russian locale; the test script
// generates ru_RU.UTF-8, so this runs wherever the suite runs.
TEST_F(ComponentTest, FindsRussianNamesInAnyCase) {
  // Constructing a locale by name throws std::runtime_error when the system lacks it; GTEST_SKIP
  // inside the catch returns from the test.
  try {
    std::locale("ru_RU.UTF-8");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no ru_RU.UTF-8 locale on this machine";
  }
  for (const ExpectedMethod& method : expectedMethods()) {
    const std::u16string russian = toU16(method.nameRu);
    SCOPED_TRACE(method.nameRu);
    EXPECT_EQ(method.id, component_->FindMethod(changeCase(russian, true).c_str()));
    EXPECT_EQ(method.id, component_->FindMethod(changeCase(russian, false).c_str()));
  }
}

TEST_F(ComponentTest, UnknownNamesAreNotFound) {
  // A null pointer, an empty string, a trailing or inner space, a prefix and an extra character
  // all fail, so lookup neither trims nor matches partially.
  const char16_t* const names[] = {nullptr, u"", u"ProcessCheck ", u"Process Check", u"ProcessChec",
                                   u"СформироватьЧек1"};
  for (const char16_t* name : names) {
    EXPECT_EQ(-1, component_->FindMethod(name));
  }
}

TEST_F(ComponentTest, AHostAllocatorThatThrowsEndsInTheFallback) {
  LogWindow window;
  // The allocator throws once. The component catches the exception, logs it at error level as the
  // second line, ends with exit_fallback instead of exit, and returns null (or false for
  // RegisterExtensionAs).
  host_.memory.throwOnAllocation(1);
  EXPECT_EQ(nullptr, component_->GetMethodName(0, 0));
  host_.memory.throwOnAllocation(1);
  char16_t* name = nullptr;
  EXPECT_FALSE(component_->RegisterExtensionAs(&name));
  const std::vector<std::string> expected = {
      "enter", "Unhandled std::exception: host allocator failed", "exit_fallback"};
  EXPECT_EQ(expected, window.messages("Zr24AddInComponent", "GetMethodName"));
  EXPECT_EQ(expected, window.messages("Zr24AddInComponent", "RegisterExtensionAs"));
  EXPECT_EQ("error", window.dailyLines("Zr24AddInComponent", "GetMethodName").at(1).level);
  // The component keeps working after the exception: the next allocation succeeds and id 0 is
  // named.
  EXPECT_EQ(u"GetDescription", std::u16string(component_->GetMethodName(0, 0)));  // still alive
}

// No fixture here: the object comes straight from the library under the registration name. Without
// Init or a memory manager, names cannot be handed out, but FindMethod still works; ProcessCheck
// is id 14.
TEST(ComponentLifecycle, WorksWithoutInitOrMemoryManager) {
  IComponentBase* slot = nullptr;
  ASSERT_EQ(1, AddinLibrary::instance().getClassObject(u"ZefaP_44", &slot));
  EXPECT_EQ(nullptr, slot->GetMethodName(0, 0));
  EXPECT_EQ(14, slot->FindMethod(u"ProcessCheck"));
  // destroyObject answers 0 on success here, while getClassObject answered 1.
  EXPECT_EQ(0, AddinLibrary::instance().destroyObject(&slot));
}

}  // namespace
