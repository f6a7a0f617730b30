// The small basics of failure texts that every layer shares: handing a text to the caller
// and wording a system error number. Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zr24_base {

// Replaces the caller's text; a null pointer means the caller does not want one.
inline void setError(std::string* error, std::string_view text) {
  if (error != nullptr) error->assign(text.data(), text.size());
}

// prefix + ": " + code + " " + description, e.g. "TCP send failed: 32 Broken pipe".
std::string formatSystemErrorText(std::string_view prefix, int code, std::string_view description);

// formatSystemErrorText with the system's own words for the error number (errno on POSIX).
// Defined once per platform: error_text_posix.cpp here.
std::string systemErrorText(std::string_view prefix, int code);

}  // namespace zr24_base
