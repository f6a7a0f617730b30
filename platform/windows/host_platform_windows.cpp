// The browser host's operating-system services on Windows: console handles in binary mode,
// COM for the thread, LoadLibraryW, message boxes owned by the browser's window, and the
// ANSI code page. windows.h stays in this file.
#include "webhost/host_platform.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "webhost/host_exception.h"
#include "webhost/msg_writer.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

// File name of the add-in library that the host loads.
const char16_t* const kAddInLibraryFileName = u"VLZefa_1C8_3.4.7.11_Win64.dll";

namespace {

// On Windows both char16_t and wchar_t hold UTF-16, so the buffer can be reused as is; the pointer
// stays valid only as long as text does.
const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

void initializeComForThread() { ::CoInitialize(nullptr); }

void setBinaryMode(std::FILE* stream) { ::_setmode(::_fileno(stream), _O_BINARY); }

// Flushing first keeps already buffered output. Duplicating the descriptor before closing stdout
// lets output go on through the returned stream while stdout itself is shut. The result is null
// when the duplicate fails.
std::FILE* takeOverStandardOutput(bool keepStandardError) {
  std::fflush(stdout);
  const int copy = ::_dup(::_fileno(stdout));
  std::FILE* output = copy < 0 ? nullptr : ::_fdopen(copy, "a");
  std::fclose(stdout);
  if (!keepStandardError) std::fclose(stderr);
  if (output != nullptr) ::_setmode(::_fileno(output), _O_BINARY);
  return output;
}

void* loadModule(const std::u16string& path) {
  return reinterpret_cast<void*>(::LoadLibraryW(wide(path)));
}

void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeModule(void* module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::u16string hostProgramFolder() {
  wchar_t path[2048];
  // Passing a null module gives the path of the host executable, truncated at 2048 characters.
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 2048);
  std::u16string text(reinterpret_cast<const char16_t*>(path), length);
  const std::size_t slash = text.find_last_of(u"\\/");
  // The trailing separator is kept: "C:\app\host.exe" becomes "C:\app\", and a name with no
  // separator becomes empty.
  text.erase(slash == std::u16string::npos ? 0 : slash + 1);
  return text;
}

bool showPlatformMessageBox(const std::u16string& text, bool yesNo) {
  // The box belongs to the first top-level window of the browser's class, or to the foreground
  // window when there is none.
  HWND owner = ::FindWindowExA(nullptr, nullptr, ownerWindowClass, nullptr);
  if (owner == nullptr) owner = ::GetForegroundWindow();
  const int answer = ::MessageBoxW(owner, wide(text), nullptr, yesNo ? MB_YESNO : MB_OK);
  // In a yes/no box, true means Yes; in an OK box, true means OK.
  return yesNo ? answer == IDYES : answer == IDOK;
}

std::u16string ansiToUtf16(const char* text, std::size_t length) {
  if (length == 0) return {};
  // The first call only measures how many UTF-16 units are needed.
  const int count = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (count <= 0) throw lib_exception("ANSI conversion failed");
  std::u16string out(static_cast<std::size_t>(count), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                        reinterpret_cast<wchar_t*>(&out[0]), count);
  return out;
}

bool fileExists(const std::string& path) {
  struct _stat64 status;
  // The narrow path goes through the ANSI code page; any failure, not only a missing file, gives
  // false.
  return ::_stat64(path.c_str(), &status) == 0;
}

}  // namespace zr24_webhost
