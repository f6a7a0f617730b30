// System error texts from the C library's table of errno words.
#include <cstring>

#include "base/error_text.h"

namespace zr24_base {

std::string systemErrorText(std::string_view prefix, int code) {
  return formatSystemErrorText(prefix, code, std::strerror(code));
}

}  // namespace zr24_base
