/* Loading the add-in library for the slot probe, as the platform's hosts load it:
 * slot_probe_loader_posix.c (dlopen) and slot_probe_loader_windows.c (LoadLibraryW). */
#ifndef ZR24_SLOT_PROBE_LOADER_H
#define ZR24_SLOT_PROBE_LOADER_H

typedef void (*ProbeFunction)(void);

/* The library, or NULL after printing the system's reason. */
void* probeLoad(const char* path);
/* The export of that name, or NULL. */
ProbeFunction probeSymbol(void* library, const char* name);

#endif
