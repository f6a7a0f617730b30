// The host program's start-up and read loop: reads framed requests from standard input and
// hands each to the object it addresses until end of input or a quit request. Single
// thread; every request is handled to its end before the next frame is read.
#pragma once

namespace zr24_webhost {

// Exit code: 1 without a command-line argument; 0 after end of input, a quit request or a
// payload buffer that could not be allocated.
int runHost(int argc, char** argv);

}  // namespace zr24_webhost
