// Small helpers shared by the command-method files of Zr24Protocol (zr24_commands_*.cpp):
// option shorthands, field builders and named reply readers. Internal to the
// protocol layer; stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_text.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_protocol::commands {

constexpr char kFieldSeparator = '\x1C';

using zr24_base::setError;

// Ends a method with a failure of its own: the caller's text and, beside it, the record of
// the same failure for `command` (-1: none). Always false.
inline bool failCommand(zr24_transport::ITransport& transport, std::string* error,
                        std::string_view text, zr24_transport::FailureKind kind,
                        int command = -1) {
  setError(error, text);
  zr24_transport::Failure failure;
  failure.kind = kind;
  failure.command = command;
  failure.detail.assign(text.data(), text.size());
  transport.recordFailure(std::move(failure));
  return false;
}

// The method's own refusal: nothing went out (a missing output, a bad argument).
inline bool refuseBeforeSending(zr24_transport::ITransport& transport, std::string* error,
                                std::string_view text, int command = -1) {
  return failCommand(transport, error, text, zr24_transport::FailureKind::kRefusedBeforeSending,
                     command);
}

// The register accepted the command, but its reply cannot be read: no readable reply came.
inline bool unreadableReply(zr24_transport::ITransport& transport, std::string* error,
                            std::string_view text, int command) {
  return failCommand(transport, error, text, zr24_transport::FailureKind::kNoReply, command);
}

// Gives the caller a text of the method's own in place of the one a failed command left,
// keeping that command's record. Always false.
inline bool rewordFailure(zr24_transport::ITransport& transport, std::string* error,
                          std::string_view text) {
  setError(error, text);
  zr24_transport::Failure failure = transport.lastFailure();
  failure.detail.assign(text.data(), text.size());
  transport.recordFailure(std::move(failure));
  return false;
}

// The options of a method that takes an attempt count: wait for the reply, normal time-out.
inline Zr24ExecOptions awaitReply(int attempts) {
  Zr24ExecOptions options;
  options.awaitResponse = true;
  options.noIoTimeout = false;
  options.attempts = attempts;
  return options;
}

// A caller's UTF-8 text as a CP866 field.
inline TypedParam cp866Field(std::string_view utf8) { return TypedParam(utf8ToCp866(utf8)); }
// Bytes that go out exactly as given.
inline TypedParam rawField(std::string_view bytes) { return TypedParam(std::string(bytes)); }
// A field with no characters; it still holds its position.
inline TypedParam emptyField() { return TypedParam(std::string()); }

}  // namespace zr24_protocol::commands
