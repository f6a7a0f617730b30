// VLZefaChr: the native-messaging host of the browser extension. The browser starts it with
// at least one argument and exchanges length-prefixed JSON messages on its standard streams.
#include "webhost/host_loop.h"

int main(int argc, char** argv) {
  return zr24_webhost::runHost(argc, argv, zr24_webhost::StandardError::kDiscarded);
}
