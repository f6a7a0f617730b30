// Counts the process's open descriptors, to show that a transport leaves none behind.
#pragma once

#include <dirent.h>

namespace zr24_test {

inline int countOpenDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count;  // includes the directory's own descriptor, the same on every call
}

}  // namespace zr24_test
