// The five exports of the built library, loaded as the host application loads it: their
// results and the lines each call leaves in the boot log and the daily log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_test::AddinLibrary;
using zr24_test::IComponentBase;
using zr24_test::LogWindow;

// Each test reaches the exports through this helper. It expects the library's load error to be
// empty and returns the library either way, so a failed load also shows up as failures of the
// calls that follow.
const AddinLibrary& library() {
  const AddinLibrary& loaded = AddinLibrary::instance();
  EXPECT_EQ("", loaded.error);
  return loaded;
}

// The boot lines of a call that returned normally, the daily-log path in force included.
std::vector<std::string> normalBootLines(const std::string& name) {
  // The three lines come in this order: enter, the daily-log path in force, exit. For example, for
  // GetAttachType the middle line is "[activeLogPath] GetAttachType -> " followed by
  // LogWindow::dailyLogPath().
  return {"[enter] " + name,
          "[activeLogPath] " + name + " -> " + LogWindow::dailyLogPath().string(),
          "[exit] " + name};
}

// Equal pointers from two calls show that the name is one static string, not a new buffer on each
// call.
TEST(AddinExports, ClassNamesAreOneStaticName) {
  const char16_t* first = library().getClassNames();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(u"ZefaP_44", std::u16string(first));
  EXPECT_EQ(first, library().getClassNames());
}

// Every value offered, including -1 and 7, which are outside 1 to 3, gets the same answer,
// kAppCapabilities3.
TEST(AddinExports, CapabilityQuestionsAnswerThree) {
  EXPECT_EQ(zr24_addin::kAttachAny, library().getAttachType());
  for (int offered : {1, 2, 3, -1, 7}) {
    SCOPED_TRACE(offered);
    EXPECT_EQ(zr24_addin::kAppCapabilities3,
              library().setPlatformCapabilities(static_cast<zr24_addin::AppCapabilities>(offered)));
  }
}

// A null slot pointer is refused with -1. For each name, including empty, unknown and null, the
// first call into an empty slot returns 1 and fills it. A second call on the filled slot returns 0
// and keeps the same pointer. Destroying the object returns 0 and nulls the slot, so a second
// destroy returns -1.
TEST(AddinExports, GetClassObjectFillsAnEmptySlotOnly) {
  EXPECT_EQ(-1, library().getClassObject(u"ZefaP_44", nullptr));

  for (const char16_t* name : {static_cast<const char16_t*>(u"ZefaP_44"),
                               static_cast<const char16_t*>(u""),
                               static_cast<const char16_t*>(u"Other"),
                               static_cast<const char16_t*>(nullptr)}) {
    IComponentBase* slot = nullptr;
    ASSERT_EQ(1, library().getClassObject(name, &slot));
    ASSERT_NE(nullptr, slot);
    IComponentBase* const held = slot;
    EXPECT_EQ(0, library().getClassObject(name, &slot));
    EXPECT_EQ(held, slot);
    EXPECT_EQ(2000, slot->GetInfo());
    EXPECT_EQ(0, library().destroyObject(&slot));
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(-1, library().destroyObject(&slot));
  }
  EXPECT_EQ(-1, library().destroyObject(nullptr));
}

TEST(AddinExports, EveryExportTracesItsCallInBothLogs) {
  library().getClassNames();  // the daily log exists from here on
  struct Call {
    const char* name;
    void (*run)();
  };
  // Each entry calls one export with arguments that need no setup. The null slots send
  // GetClassObject and DestroyObject down their refusing paths, which are still expected to log
  // both enter and exit.
  const Call calls[] = {
      {"GetClassNames", [] { library().getClassNames(); }},
      {"GetClassObject", [] { library().getClassObject(nullptr, nullptr); }},
      {"DestroyObject", [] { library().destroyObject(nullptr); }},
      {"GetAttachType", [] { library().getAttachType(); }},
      {"SetPlatformCapabilities",
       [] { library().setPlatformCapabilities(zr24_addin::kAppCapabilities2); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    // The window is opened just before the call, so the exact lists compared below can hold only
    // this call's lines.
    LogWindow window;
    call.run();
    EXPECT_EQ(normalBootLines(call.name), window.bootLines());
    const std::vector<std::string> expected = {"enter", "exit"};
    EXPECT_EQ(expected, window.messages("Zr24AddInExports", call.name));
    // Every daily line of this component and call must be at trace level, not only the enter and
    // exit lines counted above.
    for (const auto& line : window.dailyLines("Zr24AddInExports", call.name)) {
      EXPECT_EQ("trace", line.level);
    }
  }
}

// Creating a component writes one facade message with the version and the test log directory.
// After the destroy, the last three boot lines must be DestroyObject's normal ones, because the
// window also holds GetClassObject's lines from earlier.
TEST(AddinExports, CreatingAComponentLogsTheFacadeStart) {
  LogWindow window;
  IComponentBase* slot = nullptr;
  ASSERT_EQ(1, library().getClassObject(u"ZefaP_44", &slot));
  const std::vector<std::string> expected = {
      "version=3.4.7.11 logDir=" + zr24_test::testLogDirectory().string()};
  EXPECT_EQ(expected, window.messages("AddInFacade", "Facade initialized"));
  EXPECT_EQ(0, library().destroyObject(&slot));
  const std::vector<std::string> boot = window.bootLines();
  // There must be at least three lines before the last three are taken; boot.end() - 3 on a
  // shorter vector would point before its start.
  ASSERT_GE(boot.size(), 3u);
  EXPECT_EQ(normalBootLines("DestroyObject"), std::vector<std::string>(boot.end() - 3, boot.end()));
}

}  // namespace
