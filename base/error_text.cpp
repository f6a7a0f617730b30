/*
 * Joins a prefix, an error number and its description into one failure text, as systemErrorText
 * returns it.
 */
#include "base/error_text.h"

namespace zr24_base {

std::string formatSystemErrorText(std::string_view prefix, int code,
                                  std::string_view description) {
  std::string text(prefix);
  text += ": ";
  text += std::to_string(code);
  // An empty description still leaves the space after the number, e.g. "X: 5 ".
  text += ' ';
  text += description;
  return text;
}

}  // namespace zr24_base
