// The Windows files of the add-in layer under wine: the code-page fallback of the UTF-8
// decoder, the boot log through a wide path, the daily-log folder chain, the COM-port list
// from the prefix's devices and the developer's wait for a debugger (through hooks: the real
// wait lasts three minutes).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin/addin_facade.h"
#include "addin/boot_log.h"
#include "driver/com_port_scan.h"
#include "logging/logger.h"
#include "platform/windows/debugger_wait_windows.h"
#include "platform/windows/log_directory_windows.h"
#include "platform/windows/unix_host.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable of the process for the scope, wide, and restores it.
class ScopedVariable {
 public:
  // GetEnvironmentVariableW returns the length without the terminator when the value fits, 0 when
  // the variable is unset or empty, and the needed size (at least 4096) when the buffer is too
  // small. So only a value that fit in the buffer is kept for restoring.
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, old, 4096);
    hadValue_ = length > 0 && length < 4096;
    if (hadValue_) old_.assign(old, length);
    ::SetEnvironmentVariableW(name, value);
  }
  // Passing nullptr to SetEnvironmentVariableW deletes the variable, so a variable that had no
  // saved value ends the scope unset.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), hadValue_ ? old_.c_str() : nullptr); }
  // A copy would restore the same variable a second time from its own destructor, so copying is
  // disabled.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool hadValue_ = false;
};

// The whole file, read through its wide path; empty when it cannot be opened.
std::string readWide(const fs::path& file) {
  // Sharing both read and write lets the test read a log that other code may still hold open for
  // appending. OPEN_EXISTING makes a missing file give an empty string, not a new file.
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(handle, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) text.append(buffer, n);
  ::CloseHandle(handle);
  return text;
}

// A fresh folder of the test's own whose name lies outside every ANSI code page's Latin
// half, made through the wide call.
fs::path makeCyrillicFolder(const std::string& testName) {
  const fs::path base = zr24_test::windowsPathOf(zr24_test::makeUnixTestFolder(testName));
  // The name mixes a space with letters outside every ANSI Latin half, so it survives only through
  // wide calls. An existing folder of that name is reused.
  const fs::path folder = base / L"журнал Пётр";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// ---- text conversion ----

struct FromUtf8Case {
  const char* name;
  std::string bytes;
  std::u16string expected;
};

// In the invalid cases the expected output has one UTF-16 unit per input byte. For example, the
// two bytes "\xE2\x41" give two units, so the fallback decodes the whole input as single-byte
// code-page text rather than repairing the UTF-8.
TEST(FromUtf8Windows, ReadsTextThatIsNotUtf8InTheCyrillicCodePage) {
  const FromUtf8Case cases[] = {
      {"letters of code page 1251", "\xC0\xE1\xE2", u"\u0410\u0431\u0432"},
      {"lead cut short at the end", "\xE2\x41", u"\u0432A"},
      {"lone continuation byte", "\x80\x41", u"\u0402A"},
      {"lead without continuation", "\xC3\x41", u"\u0413A"},
      {"truncated sequence", "\xE2\x82", u"\u0432\u201A"},
      {"encoded surrogate", "\xED\xA0\x80", u"\u043D\u00A0\u0402"},
      {"overlong form", "\xC0\x80", u"\u0410\u0402"},
      // The whole input goes to the code page, its valid UTF-8 part included.
      {"valid part taken too", "\xD0\x96\xFF", u"\u0420\u2013\u044F"},
      // Valid UTF-8 never reaches the code page.
      {"valid Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", u"При"},
      {"valid four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"valid ASCII", "ZefaP_44", u"ZefaP_44"},
      {"empty", "", u""},
  };
  for (const FromUtf8Case& c : cases) {
    // The trace labels any failure with the case name, so the shared loop still shows which case
    // broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, zr24_addin::AddInFacade::fromUtf8(c.bytes));
  }
}

// ---- boot log ----

TEST(BootLogWindows, WritesThroughAWidePathOutsideTheAnsiCodePage) {
  const fs::path folder = makeCyrillicFolder("boot_log_wide");
  {
    // The inner scope restores TMP before the read. Only the writes see the Cyrillic folder.
    ScopedVariable tmp(L"TMP", folder.c_str());
    zr24_addin::appendBootLogLine("[enter] GetClassNames");
    // This line carries non-ASCII bytes, and the expected file holds them unchanged with a newline
    // after each line, so the log stores the bytes as given.
    zr24_addin::appendBootLogLine("[activeLogPath] X -> C:\\путь\\1C_2026-01-01.log");
  }
  EXPECT_EQ("[enter] GetClassNames\n[activeLogPath] X -> C:\\путь\\1C_2026-01-01.log\n",
            readWide(folder / "zr24_addin_boot.log"));
}

TEST(BootLogWindows, DropsLinesWithoutAFolderOrAPlainFile) {
  const fs::path base = zr24_test::windowsPathOf(zr24_test::makeUnixTestFolder("boot_log_drop"));
  const fs::path missing = base / "missing";
  {
    ScopedVariable tmp(L"TMP", missing.c_str());
    // With TMP pointing at a folder that does not exist, the line is dropped. The check below
    // shows that the append does not create the folder.
    zr24_addin::appendBootLogLine("[enter] GetClassNames");  // no throw, nothing made
  }
  std::error_code ec;
  EXPECT_FALSE(fs::exists(missing, ec));

  const fs::path folderUnderTheName = base / "zr24_addin_boot.log";
  ASSERT_TRUE(fs::create_directory(folderUnderTheName));
  // A folder occupying the log's name makes the append report false. The next call shows that a
  // missing plain file is created and then written.
  EXPECT_FALSE(zr24_addin::appendLineToFile(folderUnderTheName, "[enter] X"));
  EXPECT_TRUE(zr24_addin::appendLineToFile(base / "plain.log", "[enter] X"));
  EXPECT_EQ("[enter] X\n", readWide(base / "plain.log"));
}

// ---- daily-log folder ----

struct LogDirectoryCase {
  const char* name;
  // When this is null, the documents hook below returns false and leaves the path untouched.
  const wchar_t* documents;  // null: the shell has none
  const wchar_t* profile;
  bool tmpExists;
  const wchar_t* current;
  const wchar_t* expected;
};

TEST(LogDirectoryWindows, TakesTheFirstSourceThatAnswers) {
  // The cases fix the chain. It tries the shell's folder as given, then a non-empty USERPROFILE
  // plus Documents, then /tmp if the existence hook says so, then the working folder plus
  // Documents, and finally a bare relative Documents. The same two subfolders end every answer.
  const LogDirectoryCase cases[] = {
      {"shell's documents", L"C:\\users\\u\\Documents", L"C:\\users\\u", true, L"D:\\w",
       L"C:\\users\\u\\Documents\\Velantix\\1C"},
      {"documents on a network share", L"\\\\server\\share\\docs", L"", false, L"",
       L"\\\\server\\share\\docs\\Velantix\\1C"},
      {"USERPROFILE outside the ANSI code page", nullptr, L"C:\\users\\Пётр", true, L"D:\\w",
       L"C:\\users\\Пётр\\Documents\\Velantix\\1C"},
      {"/tmp of the current drive", nullptr, L"", true, L"D:\\w", L"/tmp\\Velantix\\1C"},
      {"working folder", nullptr, L"", false, L"D:\\w", L"D:\\w\\Documents\\Velantix\\1C"},
      {"nothing at all", nullptr, L"", false, L"", L"Documents\\Velantix\\1C"},
  };
  for (const LogDirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> asked;
    // The four hooks go in the aggregate's order: documents folder, profile text, existence check,
    // working folder.
    zr24_logging::LogDirectorySources sources{
        [&](fs::path* folder) {
          if (c.documents == nullptr) return false;
          *folder = c.documents;
          return true;
        },
        [&] { return std::wstring(c.profile); },
        [&](const fs::path& folder) {
          asked.push_back(folder.wstring());
          return c.tmpExists;
        },
        [&] { return fs::path(c.current); }};
    EXPECT_EQ(std::wstring(c.expected), zr24_logging::chooseLogDirectory(sources).wstring());
    // The existence hook may be asked about /tmp only, never about any other folder.
    for (const std::wstring& folder : asked) EXPECT_EQ(L"/tmp", folder);
  }
}

TEST(LogDirectoryWindows, SystemSourcesAnswerWithTheShellAndWideProfile) {
  wchar_t documents[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT,
                                           documents)));
  EXPECT_EQ((fs::path(documents) / "Velantix" / "1C").wstring(),
            zr24_logging::resolveDefaultLogDirectory().wstring());

  ScopedVariable profile(L"USERPROFILE", L"C:\\users\\Пётр Иванов");
  // The profile source reads the variable wide, so a name with a space and Cyrillic letters comes
  // back whole.
  EXPECT_EQ(L"C:\\users\\Пётр Иванов", zr24_logging::systemLogDirectorySources().userProfile());
}

// ---- COM ports ----

// The test prefix maps COM25, COM250, COM26 and COM257 to devices (scripts/wine-prefix.sh);
// the machine's own serial ports may add more.
TEST(ComPortsWindows, ListsThePrefixDevicesInByteOrder) {
  const std::vector<std::string> ports = zr24_driver::enumerateComPorts();
  std::vector<std::string> ours;
  for (const std::string& port : ports) {
    // Filtering to the prefix's four names keeps the machine's own ports out of the comparison.
    if (port == "COM25" || port == "COM250" || port == "COM26" || port == "COM257") {
      ours.push_back(port);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"COM25", "COM250", "COM26"}), ours);  // never past 256
  // The order is by bytes, so "COM250" sorts before "COM26" because '5' is less than '6'.
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
}

// ---- debugger wait ----

// A clock that moves only when the wait sleeps, a debugger that appears at a chosen poll.
struct FakeSystem {
  // This is the fake tick count. Only the sleep hook moves it.
  unsigned long now = 0;
  int polls = 0;
  // The hook compares the value before the increment, so 3 makes the fourth poll report a
  // debugger.
  int debuggerAtPoll = -1;  // -1: never
  std::vector<unsigned long> sleeps;
  int breaks = 0;
  bool clockThrows = false;

  zr24_addin::DebuggerWaitHooks hooks() {
    // The hooks capture this, so the FakeSystem must outlive the wait. Their order is clock,
    // sleep, debugger check, break.
    return zr24_addin::DebuggerWaitHooks{
        [this]() -> unsigned long {
          // The throw lets a test check that an exception from a hook does not escape
          // waitForDebugger.
          if (clockThrows) throw std::runtime_error("clock");
          return now;
        },
        [this](unsigned long ms) {
          sleeps.push_back(ms);
          now += ms;
        },
        [this] { return polls++ == debuggerAtPoll; }, [this] { ++breaks; }};
  }
};

// These are the exact boot-log lines, compared byte for byte with the file.
constexpr char kWaiting[] = "[debug] ZR24_WAIT_FOR_DEBUGGER: ожидание Attach...";
constexpr char kFound[] = "[debug] ZR24_WAIT_FOR_DEBUGGER: отладчик найден, DebugBreak";
constexpr char kTimeOut[] = "[debug] ZR24_WAIT_FOR_DEBUGGER: таймаут, продолжаем без отладчика";

class DebuggerWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder with TMP pointing at it, so bootLog sees only that test's
    // lines. The unique_ptr lets the non-copyable ScopedVariable be built here, and it restores
    // TMP when the fixture is destroyed.
    folder_ = zr24_test::windowsPathOf(zr24_test::makeUnixTestFolder("debugger_wait"));
    tmp_ = std::make_unique<ScopedVariable>(L"TMP", folder_.c_str());
  }
  std::string bootLog() const { return readWide(folder_ / "zr24_addin_boot.log"); }
  fs::path folder_;
  std::unique_ptr<ScopedVariable> tmp_;
};

TEST_F(DebuggerWaitTest, NotRequestedCallsNothing) {
  FakeSystem system;
  zr24_addin::waitForDebugger(false, system.hooks());
  EXPECT_EQ(0, system.polls);
  EXPECT_TRUE(system.sleeps.empty());
  EXPECT_EQ("", bootLog());
}

TEST_F(DebuggerWaitTest, GivesUpAfterThreeMinutesWithoutADebugger) {
  // unsigned long is 32 bits on Windows. Starting at 0xFFFFFF00, the fake clock wraps during the
  // second sleep (0xFFFFFFC8 + 200 gives 0x90), yet the sleeps must be identical to the run from
  // 0.
  for (unsigned long start : {0UL, 0xFFFFFF00UL}) {  // the second wraps the tick counter
    SCOPED_TRACE(start);
    FakeSystem system;
    system.now = start;
    zr24_addin::waitForDebugger(true, system.hooks());
    // An elapsed time of exactly 180000 still polls. Only the check after the 901st sleep, at
    // 180200, times out.
    EXPECT_EQ(901u, system.sleeps.size());  // polls at 0, 200, ..., 180000 ms, then 180200
    EXPECT_EQ(std::vector<unsigned long>(901, 200), system.sleeps);
    EXPECT_EQ(0, system.breaks);
  }
  // Both runs share one fixture folder, so the log holds two waiting lines and two timeout lines
  // in turn.
  EXPECT_EQ(std::string(kWaiting) + "\n" + kTimeOut + "\n" + kWaiting + "\n" + kTimeOut + "\n",
            bootLog());
}

TEST_F(DebuggerWaitTest, BreaksIntoADebuggerThatAttaches) {
  FakeSystem system;
  system.debuggerAtPoll = 3;
  zr24_addin::waitForDebugger(true, system.hooks());
  // Polls 0 to 2 each answer no and are followed by a sleep. Poll 3 answers yes and breaks with no
  // further sleep.
  EXPECT_EQ(3u, system.sleeps.size());
  EXPECT_EQ(1, system.breaks);
  EXPECT_EQ(std::string(kWaiting) + "\n" + kFound + "\n", bootLog());
}

TEST_F(DebuggerWaitTest, NothingLeavesTheWait) {
  FakeSystem system;
  system.clockThrows = true;
  zr24_addin::waitForDebugger(true, system.hooks());  // noexcept: a throw here would end the test
  // The clock first throws after the waiting line is written, so neither a found line nor a
  // timeout line follows.
  EXPECT_EQ(std::string(kWaiting) + "\n", bootLog());
}

TEST(DebuggerWaitRequest, VariableOfUpToThreeCharactersBeginningWithOne) {
  struct Case {
    const wchar_t* value;  // null: unset
    bool requested;
  };
  // A value counts only when its first character is '1' and it has at most three characters.
  // "1234" is refused for its length, and empty or unset is refused too.
  const Case cases[] = {{L"1", true},     {L"10", true},     {L"1ab", true}, {L"1234", false},
                        {L"0", false},    {L"true", false},  {L"", false},   {nullptr, false}};
  for (const Case& c : cases) {
    // SCOPED_TRACE needs narrow text, and widening each unit to a char keeps these ASCII values
    // readable.
    SCOPED_TRACE(c.value == nullptr ? "unset" : std::string(c.value, c.value + wcslen(c.value)));
    ScopedVariable variable(L"ZR24_WAIT_FOR_DEBUGGER", c.value);
    EXPECT_EQ(c.requested, zr24_addin::debuggerWaitRequested());
  }
}

TEST(DebuggerWaitRequest, FlagFileOrFolderBesideTheModule) {
  ScopedVariable variable(L"ZR24_WAIT_FOR_DEBUGGER", nullptr);
  wchar_t module[MAX_PATH] = {};
  // A null module handle names the running test executable, so the flag sits beside it.
  ASSERT_GT(::GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  const fs::path flag = fs::path(module).parent_path() / "ZR24_WAIT_FOR_DEBUGGER.flag";
  std::error_code ec;
  // remove_all clears a leftover flag whether it is a file or a folder, so the first check starts
  // with none.
  fs::remove_all(flag, ec);
  EXPECT_FALSE(zr24_addin::debuggerWaitRequested());
  ::CloseHandle(::CreateFileW(flag.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_TRUE(zr24_addin::debuggerWaitRequested());
  fs::remove(flag, ec);
  ASSERT_TRUE(fs::create_directory(flag));
  // A folder under the flag's name counts just as a file does.
  EXPECT_TRUE(zr24_addin::debuggerWaitRequested());
  fs::remove_all(flag, ec);
  EXPECT_FALSE(zr24_addin::debuggerWaitRequested());
}

}  // namespace
