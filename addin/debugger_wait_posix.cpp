// The Linux and Android hosts offer no debugger switch: component creation never waits.
#include "addin/debugger_wait.h"

namespace zr24_addin {

void waitForDebuggerIfRequested() noexcept {}

}  // namespace zr24_addin
