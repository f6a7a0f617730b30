// Text conversion at the 1C boundary: 1C hands over and takes back UTF-16, the driver works
// in UTF-8. AddInFacade::toUtf8 and AddInFacade::fromUtf8 are the entry points; this header
// holds the decoder they share with the platform variants and the attribute escaper of the
// driver description. Nothing here keeps state; every function is safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zr24_addin {

// UTF-8 to UTF-16. Whatever cannot be decoded becomes one "?": a byte that cannot start a
// sequence, a lead byte whose sequence is cut short (only the lead is replaced and decoding
// goes on with the next byte), an overlong form, an encoded surrogate or a value above
// U+10FFFF (the whole sequence). `replaced`, when not null, tells whether any "?" came from
// such a replacement.
std::u16string decodeUtf8(std::string_view text, bool* replaced);

// Upper-cases a method name unit by unit in place, so that Russian and English names match
// in any letter case. Defined once per platform: through a Russian locale where the C++
// runtime has one (text_conversion_posix.cpp), through the system's case mapping on Windows.
std::u16string& upperMethodNameInPlace(std::u16string& name);

// Replaces "&", "<" and the double quote by their entities, for a value written between
// double quotes; everything else is copied unchanged.
std::u16string escapeXmlAttributeValue(std::u16string_view value);

}  // namespace zr24_addin
