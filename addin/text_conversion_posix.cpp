// UTF-8 to UTF-16 in the Linux and Android builds: the portable decoder alone (the Windows
// build falls back to the Windows code pages for input that is not valid UTF-8); and the
// upper-casing of method names through a Russian locale of the C++ runtime.
#include "addin/addin_facade.h"
#include "addin/text_conversion.h"

#include <locale>

namespace zr24_addin {

std::u16string AddInFacade::fromUtf8(std::string_view text) { return decodeUtf8(text, nullptr); }

// The classic locale (ASCII letters only) when the system has no Russian one.
std::u16string& upperMethodNameInPlace(std::u16string& name) {
  static const std::locale locale = [] {
    try {
      return std::locale("ru_RU.UTF-8");
    } catch (const std::exception&) {
    }
    return std::locale::classic();
  }();
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
  for (char16_t& unit : name) {
    unit = static_cast<char16_t>(ctype.toupper(static_cast<wchar_t>(unit)));
  }
  return name;
}

}  // namespace zr24_addin
