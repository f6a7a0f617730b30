// Watches how the code under test opens files, for tests: std::ifstream opens through the
// C library's fopen64, which open_watch.cpp replaces for the whole program. For a watched
// path it counts the opens for reading and runs an action right after the first one, so a
// test can change the file between the moment it is opened and anything done with it after.
// One thread at a time.
#pragma once

#include <functional>
#include <string>

namespace zr24_test {

// Watches the path from now on; the action (may be empty) runs after its first open.
void watchOpens(const std::string& path, std::function<void()> afterFirstOpen);
// How often the path was opened for reading since watchOpens.
int opensOf(const std::string& path);
void stopWatchingOpens();

}  // namespace zr24_test
