// The boot log of the Linux builds: the shared "/tmp" folder, opened without following a
// symbolic link and created readable by its owner only.
#include "addin/boot_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zr24_addin {

std::filesystem::path bootLogDirectory() { return "/tmp"; }

bool appendLineToFile(const std::filesystem::path& file, std::string_view line) noexcept {
  try {
    std::string data(line);
    data += '\n';
    // O_NONBLOCK: a FIFO planted under the name must not stall the host; it is refused below.
    const int fd = ::open(file.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::size_t written = 0;
    while (ok && written < data.size()) {
      const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
  } catch (...) {
    return false;
  }
}

void appendBootLogLine(std::string_view line) noexcept {
  try {
    appendLineToFile(bootLogDirectory() / kBootLogFileName, line);
  } catch (...) {
    // A boot line that cannot be written is dropped.
  }
}

}  // namespace zr24_addin
