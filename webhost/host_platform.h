// The few operating-system services the browser host needs: binary standard streams and
// the private copy of standard output, module loading, the host program's folder, message
// boxes owned by the browser's window, the ANSI code page and COM start-up. Declared once
// and defined per platform (host_platform_posix.cpp, platform/windows/
// host_platform_windows.cpp); everything else in the host is portable. One thread.
#pragma once

#include <cstdio>
#include <string>

namespace zr24_webhost {

// File name of the add-in library that the service object loads from the host's folder.
extern const char16_t* const kAddInLibraryFileName;

// Starts COM for the calling thread where the platform has it; elsewhere nothing.
void initializeComForThread();

// Switches a standard stream to binary mode (no newline or end-of-file translation).
void setBinaryMode(std::FILE* stream);

// Flushes standard output, opens a stream on a duplicate of its descriptor for appending,
// closes standard output and standard error so that nothing else writes into the message
// channel, and answers the new stream in binary mode (null when the duplicate failed).
// `keepStandardError` leaves standard error as it was (the tests' copy of the program).
std::FILE* takeOverStandardOutput(bool keepStandardError);

// The library behind `path` (UTF-16), or null when it cannot be loaded.
void* loadModule(const std::u16string& path);
// The address of an export, or null when the library has none of that name.
void* moduleSymbol(void* module, const char* name);
void freeModule(void* module);

// The folder of the host program's own executable file, ending with a separator.
std::u16string hostProgramFolder();

// Shows a modal message box owned by the browser's window (`ownerWindowClass`), without a
// caption of its own. Answers true for OK in OK mode and for Yes in yes/no mode; false when
// no box can be shown.
bool showPlatformMessageBox(const std::u16string& text, bool yesNo);

// A zero-terminated text in the system's ANSI code page as UTF-16. Throws lib_exception
// when it cannot be converted.
std::u16string ansiToUtf16(const char* text, std::size_t length);

// Whether a file of that name (UTF-8) exists.
bool fileExists(const std::string& path);

}  // namespace zr24_webhost
