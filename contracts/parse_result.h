// The result of every contract reader: the record it filled, or a contract error code
// (2001 to 2005) with its English text. Plain value; safe to use from any thread.
#pragma once

#include <string>
#include <utility>

namespace zr24_contracts {

// Callers read `value` only when `ok` is true; a rejected document hands back a record at
// its defaults, never half-read data.
template <typename T>
struct ParseResult {
  bool ok = false;
  T value{};
  int errorCode = 0;
  std::string errorMessage;

  static ParseResult success(T record) {
    ParseResult result;
    result.ok = true;
    result.value = std::move(record);
    return result;
  }

  static ParseResult failure(int code, std::string message) {
    ParseResult result;
    result.errorCode = code;
    result.errorMessage = std::move(message);
    return result;
  }
};

// Contract error codes.
inline constexpr int kErrorInvalidXml = 2001;
inline constexpr int kErrorUnsupportedVersion = 2002;
inline constexpr int kErrorMissingRequired = 2003;
inline constexpr int kErrorInvalidValue = 2004;
inline constexpr int kErrorUnexpectedRoot = 2005;

}  // namespace zr24_contracts
