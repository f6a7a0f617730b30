/*
 * Keeps a table of watched paths, filled by watchOpens, read by opensOf and cleared by
 * stopWatchingOpens. It exports fopen64 so that opens pass through it first. The replacement
 * forwards to the next fopen64 in lookup order and counts only successful opens whose mode starts
 * with r.
 */
#include "open_watch.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <utility>

namespace zr24_test {
namespace {

struct Watch {
  int opens = 0;
  std::function<void()> afterFirstOpen;
};

// Built on first use: the C library may be called before this file's statics exist.
std::map<std::string, Watch>& watches() {
  static std::map<std::string, Watch> table;
  return table;
}

}  // namespace

void watchOpens(const std::string& path, std::function<void()> afterFirstOpen) {
  // Watching a path again resets its count to zero and replaces its action.
  watches()[path] = Watch{0, std::move(afterFirstOpen)};
}

int opensOf(const std::string& path) {
  const auto found = watches().find(path);
  return found == watches().end() ? 0 : found->second.opens;
}

void stopWatchingOpens() { watches().clear(); }

}  // namespace zr24_test

extern "C" FILE* fopen64(const char* path, const char* mode) {
  using Open = FILE* (*)(const char*, const char*);
  static const Open realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen64"));
  FILE* file = realOpen(path, mode);
  if (file == nullptr || mode[0] != 'r') return file;
  const auto found = zr24_test::watches().find(path);
  if (found == zr24_test::watches().end()) return file;
  zr24_test::Watch& watch = found->second;
  if (++watch.opens == 1 && watch.afterFirstOpen) {
    // Held in a local so it stays alive even if the action replaces or clears the table entry that
    // watch refers to.
    const std::function<void()> action = std::move(watch.afterFirstOpen);
    action();
  }
  return file;
}
