/*
 * Loads the add-in library through dlopen, binding every symbol at load and keeping them local,
 * and finds exports with dlsym.
 */
#include "slot_probe_loader.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

void* probeLoad(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "slot_probe: %s\n", dlerror());
  return library;
}

ProbeFunction probeSymbol(void* library, const char* name) {
  return (ProbeFunction)(uintptr_t)dlsym(library, name);
}
