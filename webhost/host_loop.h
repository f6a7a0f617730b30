// The host program's start-up and read loop: reads framed requests from standard input and
// hands each to the object it addresses until end of input or a quit request. Single
// thread; every request is handled to its end before the next frame is read.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zr24_webhost {

// What becomes of standard error once the host has taken standard output for its frames. The
// delivered program sends it to the null device; the copy of the program that the tests run
// keeps it, so that the sanitizers' reports reach the test.
enum class StandardError { kDiscarded, kKept };

// The longest frame the read loop takes, far above any document 1C or a page sends. A longer
// one is read through in pieces and dropped unanswered, with one line of its length in the
// host log.
constexpr std::uint32_t kMaxRequestFrame = 64 * 1024 * 1024;

// Exit code: 1 without a command-line argument; 0 after end of input, a quit request or a
// payload buffer that could not be allocated.
int runHost(int argc, char** argv, StandardError standardError);

// The read loop alone, on `input`, writing through the MsgWriter already started: the body of
// runHost after its start-up, also run by the fuzz target on input in memory. Every request
// it handles goes to the objects of the registry.
void runReadLoop(std::FILE* input);

}  // namespace zr24_webhost
