// The browser host's operating-system services on Linux, where the host is built and
// tested with the Linux add-in. There is no COM, no message box (the host runs headless:
// every box answers as if closed) and no ANSI code page: 8-bit texts are UTF-8.
#include "webhost/host_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "webhost/host_exception.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

#if defined(__LP64__)
const char16_t* const kAddInLibraryFileName = u"libVLZefa_1C8_3.4.7.11_Lin64.so";
#else
const char16_t* const kAddInLibraryFileName = u"libVLZefa_1C8_3.4.7.11_Lin32.so";
#endif

void initializeComForThread() {}

void setBinaryMode(std::FILE*) {}

std::FILE* takeOverStandardOutput(bool keepStandardError) {
  std::fflush(stdout);
  const int copy = ::dup(STDOUT_FILENO);
  std::FILE* output = copy < 0 ? nullptr : ::fdopen(copy, "a");
  std::fclose(stdout);
  if (!keepStandardError) std::fclose(stderr);
  // Descriptors 1 and 2 lead nowhere from now on, so that a file opened later cannot take
  // their numbers and receive stray output.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    if (!keepStandardError) ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
  }
  return output;
}

void* loadModule(const std::u16string& path) {
  return ::dlopen(toUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* moduleSymbol(void* module, const char* name) { return ::dlsym(module, name); }

void freeModule(void* module) { ::dlclose(module); }

std::u16string hostProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return u"./";
  std::string text(path, static_cast<std::size_t>(length));
  text.erase(text.rfind('/') + 1);
  return toUtf16(text);
}

bool showPlatformMessageBox(const std::u16string&, bool) { return false; }

std::u16string ansiToUtf16(const char* text, std::size_t length) {
  return toUtf16(std::string(text, length));
}

bool fileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace zr24_webhost
