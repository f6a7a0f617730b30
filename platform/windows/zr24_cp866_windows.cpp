// CP866 conversion of the Windows build through the system's code page 866, by way of
// UTF-16. A step that fails hands the input on unchanged.
#include <windows.h>

#include <climits>
#include <string>

#include "protocol/zr24_cp866.h"

namespace zr24_protocol {
namespace {

constexpr UINT kCodePage866 = 866;

// Both conversions take int lengths; longer texts are passed on unconverted.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

bool toWide(UINT codePage, std::string_view text, std::wstring* wide) {
  const int length = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  wide->assign(static_cast<std::size_t>(units), L'\0');
  return ::MultiByteToWideChar(codePage, 0, text.data(), length, wide->data(), units) > 0;
}

bool fromWide(UINT codePage, const std::wstring& wide, const char* defaultChar, std::string* out) {
  const int units = static_cast<int>(wide.size());
  const int bytes =
      ::WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, defaultChar, nullptr);
  if (bytes <= 0) return false;
  out->assign(static_cast<std::size_t>(bytes), '\0');
  return ::WideCharToMultiByte(codePage, 0, wide.data(), units, out->data(), bytes, defaultChar,
                               nullptr) > 0;
}

std::string convert(std::string_view text, UINT from, UINT to, const char* defaultChar) {
  if (text.empty()) return {};
  if (!fitsInt(text.size())) return std::string(text);
  std::wstring wide;
  std::string out;
  if (!toWide(from, text, &wide) || !fromWide(to, wide, defaultChar, &out)) {
    return std::string(text);
  }
  return out;
}

}  // namespace

std::string utf8ToCp866(std::string_view utf8) {
  // Malformed UTF-8 becomes U+FFFD and then "?"; characters the code page lacks become the
  // system's closest CP866 character where it has one, else "?".
  return convert(utf8, CP_UTF8, kCodePage866, "?");
}

std::string cp866ToUtf8(std::string_view cp866) {
  // UTF-8 takes no default character.
  return convert(cp866, kCodePage866, CP_UTF8, nullptr);
}

}  // namespace zr24_protocol
