// Small helpers shared by the command-method files of Zr24Protocol (zr24_commands_*.cpp):
// option shorthands, field builders and named reply readers. Internal to the
// protocol layer; stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_text.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol::commands {

constexpr char kFieldSeparator = '\x1C';

using zr24_base::setError;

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
