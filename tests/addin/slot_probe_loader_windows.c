/* Under wine the build tree is reached through drive Z:, which is the Linux root. */
#include "slot_probe_loader.h"

#include <windows.h>

#include <stdio.h>

void* probeLoad(const char* path) {
  wchar_t wide[4096];
  int at = 0;
  if (path[0] == '/') {
    wide[at++] = L'Z';
    wide[at++] = L':';
  }
  for (const char* c = path; *c != 0 && at < 4095; ++c) wide[at++] = (wchar_t)(unsigned char)*c;
  wide[at] = 0;
  HMODULE module = LoadLibraryW(wide);
  if (module == NULL) fprintf(stderr, "slot_probe: LoadLibraryW failed: %lu\n", GetLastError());
  return (void*)module;
}

ProbeFunction probeSymbol(void* library, const char* name) {
  return (ProbeFunction)GetProcAddress((HMODULE)library, name);
}
