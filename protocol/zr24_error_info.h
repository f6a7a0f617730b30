// Russian texts of the register's two-character error codes, and which codes come with
// additional information that the register hands out on request. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace zr24_protocol::zr24_error_info {

// The code with "a".."f" upper-cased; nothing else changes (no trimming, no zero-filling).
std::string normalizeCodeHex(std::string_view code);
// True exactly for 01 and 03 (after normalisation).
bool requiresAdditionalInfo(std::string_view code);
// The text of the code, or "Неизвестная ошибка ZR24" for a code without an entry.
std::string description(std::string_view code);

}  // namespace zr24_protocol::zr24_error_info
