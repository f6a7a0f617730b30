// The exceptions that carry a failure out of request handling in the browser host. Only the
// text reaches the browser, as the "error_descr" of an error message; the code stays inside.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zr24_webhost {

class lib_exception : public std::exception {
 public:
  lib_exception() : text_("Unknown exception") {}
  explicit lib_exception(std::string text, int code = 0)
      : text_(text.empty() ? std::string("Unknown exception") : std::move(text)), code_(code) {}
  const char* what() const noexcept override { return text_.c_str(); }
  int code() const noexcept { return code_; }

 private:
  std::string text_;
  int code_ = 0;
};

class invalid_args : public lib_exception {
 public:
  invalid_args() : lib_exception("Invalid arguments", 1) {}
};

}  // namespace zr24_webhost
