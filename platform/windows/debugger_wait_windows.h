// The Windows developer switch that holds component creation until a debugger attaches,
// with its system calls behind hooks so that tests can drive the three-minute wait. Used by
// GetClassObject (through addin/debugger_wait.h) and by its tests; one thread at a time.
#pragma once

#include <functional>

namespace zr24_addin {

// The system calls of the wait; the defaults are GetTickCount, Sleep, IsDebuggerPresent
// and DebugBreak.
struct DebuggerWaitHooks {
  std::function<unsigned long()> tickCount;
  std::function<void(unsigned long milliseconds)> sleep;
  std::function<bool()> debuggerPresent;
  std::function<void()> breakIntoDebugger;
};

DebuggerWaitHooks systemDebuggerWaitHooks();

// Whether the wait is asked for: ZR24_WAIT_FOR_DEBUGGER holds at most three characters and
// begins with "1", or "ZR24_WAIT_FOR_DEBUGGER.flag" exists beside the add-in library. A
// flag file whose existence cannot be decided counts as absent.
bool debuggerWaitRequested() noexcept;

// The wait with the given hooks, when `requested`: boot-log lines at its start and end,
// polls every 200 ms, breaks into a debugger that appeared, gives up after 180000 ms.
// Never throws.
void waitForDebugger(bool requested, const DebuggerWaitHooks& hooks) noexcept;

}  // namespace zr24_addin
