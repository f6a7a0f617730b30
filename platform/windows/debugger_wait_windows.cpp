/*
 * Decides whether a developer asked the add-in to pause for a debugger, either through an
 * environment variable or a flag file next to the add-in library. If so, it polls for an attached
 * debugger until a time limit runs out and breaks into it as soon as one appears. The loop reaches
 * the clock, sleep and debugger checks only through a hooks struct, so tests can swap in their
 * own. waitForDebuggerIfRequested joins the check and the wait using the real system calls.
 */
#include "platform/windows/debugger_wait_windows.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "addin/boot_log.h"
#include "addin/debugger_wait.h"

namespace zr24_addin {

namespace {

constexpr wchar_t kVariable[] = L"ZR24_WAIT_FOR_DEBUGGER";
constexpr wchar_t kFlagFile[] = L"ZR24_WAIT_FOR_DEBUGGER.flag";
// The whole wait is capped at three minutes, after which loading goes on without a debugger.
constexpr unsigned long kLimitMs = 180000;
constexpr unsigned long kPollMs = 200;

// Values of up to three characters that begin with "1"; a longer one does not fit the
// buffer and does not count.
bool variableRequestsWait() noexcept {
  wchar_t value[4] = {};
  return ::GetEnvironmentVariableW(kVariable, value, 4) != 0 && value[0] == L'1';
}

bool flagFileRequestsWait() noexcept {
  HMODULE module = nullptr;
  // Looking the module up from this function's own address gives the add-in library rather than
  // the host program, and the unchanged reference count means nothing needs freeing.
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&flagFileRequestsWait), &module) == 0) {
    return false;
  }
  wchar_t name[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH);
  // A length equal to the buffer size means the path was cut off, so the flag is treated as
  // absent.
  if (length == 0 || length >= MAX_PATH) return false;
  try {
    std::error_code ec;
    const bool exists =
        std::filesystem::exists(std::filesystem::path(name).parent_path() / kFlagFile, ec);
    // An error while checking, such as a folder that can't be read, counts as no flag.
    return exists && !ec;
  } catch (...) {
    return false;
  }
}

}  // namespace

DebuggerWaitHooks systemDebuggerWaitHooks() {
  return DebuggerWaitHooks{[] { return static_cast<unsigned long>(::GetTickCount()); },
                           [](unsigned long ms) { ::Sleep(ms); },
                           [] { return ::IsDebuggerPresent() != 0; }, [] { ::DebugBreak(); }};
}

bool debuggerWaitRequested() noexcept { return variableRequestsWait() || flagFileRequestsWait(); }

void waitForDebugger(bool requested, const DebuggerWaitHooks& hooks) noexcept {
  if (!requested) return;
  try {
    appendBootLogLine("[debug] ZR24_WAIT_FOR_DEBUGGER: ожидание Attach...");
    const unsigned long start = hooks.tickCount();
    for (;;) {
      if (hooks.debuggerPresent()) {
        appendBootLogLine("[debug] ZR24_WAIT_FOR_DEBUGGER: отладчик найден, DebugBreak");
        hooks.breakIntoDebugger();
        return;
      }
      // Unsigned 32-bit difference: a wrap of the tick counter does no harm.
      if (static_cast<std::uint32_t>(hooks.tickCount() - start) > kLimitMs) {
        appendBootLogLine("[debug] ZR24_WAIT_FOR_DEBUGGER: таймаут, продолжаем без отладчика");
        return;
      }
      hooks.sleep(kPollMs);
    }
  } catch (...) {
    // Runs before GetClassObject's guard: nothing may leave it.
  }
}

void waitForDebuggerIfRequested() noexcept {
  if (!debuggerWaitRequested()) return;
  try {
    // Building the hooks can allocate and throw before waitForDebugger's own guard applies, so
    // this second guard keeps the noexcept promise.
    waitForDebugger(true, systemDebuggerWaitHooks());
  } catch (...) {
  }
}

}  // namespace zr24_addin
