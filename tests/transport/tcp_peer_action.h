// What a register stand-in of the TCP transport tests does with one accepted connection.
// Shared by the POSIX peer (transport/loopback_tcp_peer.h) and the Winsock peer
// (platform/windows/winsock_peer.h), which play every action alike.
#pragma once

namespace zr24_test {

enum class PeerAction {
  kEcho,             // sends back every byte it receives
  kSilent,           // reads everything, answers nothing
  kCloseOnRequest,   // closes the connection when the first bytes arrive
  kResetOnRequest,   // resets the connection (SO_LINGER 0) when the first bytes arrive
  kCloseOnAccept,    // closes the connection gracefully as soon as it is accepted
  kResetOnAccept,    // resets the connection (SO_LINGER 0) as soon as it is accepted
  kGreetThenEcho,    // sends a greeting before any request, then echoes
  kLateGreeting,     // sends the greeting only after kLateGreetingMs, then echoes
  kDelayedEcho,      // echoes, each reply sent only after kReplyDelayMs
};

}  // namespace zr24_test
