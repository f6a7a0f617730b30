// The developer switch that holds component creation until a debugger attaches. Defined
// once per platform: the Windows build waits when asked (platform/windows/), the Linux and
// Android builds have no such switch and return at once (debugger_wait_posix.cpp).
#pragma once

namespace zr24_addin {

// Called by GetClassObject before its guard, so it never throws and writes only its own
// boot-log lines. May block the calling thread for up to three minutes.
void waitForDebuggerIfRequested() noexcept;

}  // namespace zr24_addin
