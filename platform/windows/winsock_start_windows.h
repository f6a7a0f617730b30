// The start of Winsock that the TCP transport makes before its first socket, with the
// start-up call behind a hook so that tests can make a start fail.
#pragma once

namespace zr24_transport {

// The start-up call: answers 0 on success, else a Winsock code. The default calls
// WSAStartup for version 2.2.
using WinsockStartup = int (*)();

// Replaces the start-up call for the starts still to come; answers the one it replaced.
// For tests, before their first connect.
WinsockStartup replaceWinsockStartupForTests(WinsockStartup startup);

}  // namespace zr24_transport
