// What a failure was, beside the text the caller gets: the text is for people and may be
// reworded, the record is what code decides on. The transport fills it in its error helpers,
// the protocol engine adds the register's answer and the command, and the driver reads it
// to tell a refusal (the register did nothing) from a reply that never came (it may have).
#pragma once

#include <cstdint>
#include <string>

namespace zr24_transport {

enum class FailureKind {
  kNone,                  // nothing failed, or nothing was recorded
  kRefusedByRegister,     // the register answered with an error code: it did not act
  kNoReply,               // sent, but no readable reply of its own came back
  kLinkLost,              // the link broke or was closed by the peer (perhaps re-opened since)
  kTimedOut,              // the wait for the register ran out
  kRefusedBeforeSending,  // nothing went out: bad parameters, a forbidden byte, no link
  kOutcomeUnknown,        // the register may or may not have acted, and could not be asked
};

struct Failure {
  FailureKind kind = FailureKind::kNone;
  int systemError = 0;       // errno or the Winsock/Win32 code; 0 when there is none
  std::string registerCode;  // the register's error code, two upper-case hexadecimal digits
  int command = -1;          // the command code the failure belongs to; -1 when none
  std::string detail;        // the text the caller got with it

  // The register answered and refused: whatever the command would have changed, it did not.
  bool refusedByRegister() const { return kind == FailureKind::kRefusedByRegister; }
};

// The kind's name, for logs and test output ("NoReply", ...).
const char* failureKindName(FailureKind kind);

}  // namespace zr24_transport
