// Shared pieces of the fuzz targets: a reader that cuts the fuzzer's bytes into the values a
// target needs, and the check that stops the run when a property that must hold does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Stops the run with the failed condition; libFuzzer then saves the input as a crash.
#define ZR24_FUZZ_CHECK(condition)                                                      \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)

namespace zr24_fuzz {

// Takes values from the front of the input; past its end every value is empty or zero, so
// a short input still drives the whole target.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return text_.empty(); }

  std::uint8_t byte() {
    if (text_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(text_.front());
    text_.remove_prefix(1);
    return value;
  }

  std::int32_t int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return static_cast<std::int32_t>(value);
  }

  double number() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // The bytes up to the next separator (not included), or the rest.
  std::string text(char separator = '\x1F') {
    const std::size_t end = text_.find(separator);
    std::string value(text_.substr(0, end));
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    return value;
  }

  std::string_view rest() {
    const std::string_view value = text_;
    text_ = {};
    return value;
  }

 private:
  std::string_view text_;
};

// The part of a text an XML attribute can carry: a C string ends at its first NUL.
inline std::string upToNul(const std::string& text) { return std::string(text.c_str()); }

}  // namespace zr24_fuzz
