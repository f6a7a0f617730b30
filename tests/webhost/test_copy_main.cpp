// The browser host as its pipe tests run it: the delivered program's start-up and read loop,
// except that standard error stays where the test points it, so that a sanitizer's report
// reaches the test. The delivered program (webhost/main.cpp) sends it to the null device.
#include "webhost/host_loop.h"

int main(int argc, char** argv) {
  return zr24_webhost::runHost(argc, argv, zr24_webhost::StandardError::kKept);
}
