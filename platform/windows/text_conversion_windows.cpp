// UTF-8 to UTF-16 in the Windows build: text that is not valid UTF-8 is taken as a whole in
// the Windows Cyrillic code page, else in the system's ANSI code page, since Windows hosts
// and registers of this market hand such text over. Method names are upper-cased by the
// system: the C++ runtime of this build knows no named locale.
#include "addin/addin_facade.h"

#include <windows.h>

#include <climits>
#include <string>

#include "addin/text_conversion.h"

namespace zr24_addin {

namespace {

constexpr UINT kCyrillicCodePage = 1251;

// The bytes in a code page; empty when the system cannot convert them. Bytes without a
// character are mapped by the system (flags 0), not reported.
std::u16string multiByteToUtf16(std::string_view text, UINT codePage) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed < 1) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed) < 1) return {};
  return std::u16string(wide.begin(), wide.end());
}

}  // namespace

std::u16string AddInFacade::fromUtf8(std::string_view text) {
  bool replaced = false;
  std::u16string decoded = decodeUtf8(text, &replaced);
  if (!replaced) return decoded;
  std::u16string fallback = multiByteToUtf16(text, kCyrillicCodePage);
  if (fallback.empty()) fallback = multiByteToUtf16(text, CP_ACP);
  return fallback.empty() ? decoded : fallback;
}

// The invariant case mapping covers Cyrillic as well as Latin letters, whatever the user's
// locale; one unit in gives one unit out.
std::u16string& upperMethodNameInPlace(std::u16string& name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(INT_MAX)) return name;
  std::wstring wide(name.begin(), name.end());
  const int length = static_cast<int>(wide.size());
  std::wstring upper(wide.size(), L'\0');
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(),
                     length) == length) {
    name.assign(upper.begin(), upper.end());
  }
  return name;
}

}  // namespace zr24_addin
