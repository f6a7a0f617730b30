// The logger's one process-wide lock, shared by the logger's own source files (the write
// of a line is defined per platform). Not for use outside logging/.
#pragma once

#include <mutex>

namespace zr24_logging {

// Guards the driver log level and every line written, for the whole of each write.
extern std::mutex g_loggerMutex;

}  // namespace zr24_logging
