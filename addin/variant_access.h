// Reading and writing the host's tVariant values. Strings from the host are read up to
// their first zero unit but never past the length the variant carries; strings handed back
// live in blocks from the host's memory manager and belong to the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "addin/native_api.h"

namespace zr24_addin {

// Asks the host's memory manager for a block: false when it refuses or gives none.
bool allocateHostMemory(IMemoryManager* memoryManager, void** block, unsigned long bytes);

// Shows a text in the host's message box: asks the connection for interface 0 and calls
// Alert with a zero-terminated copy. False when the host offers no message box.
bool showHostAlert(IAddInDefBase* connection, const std::u16string& text);

// The text of a type-22 value with a non-null pointer.
std::u16string_view readHostText(const tVariant& value);

// True and the text when `value` is a string (type 22, non-null pointer); else false and
// `out` untouched.
bool getVariantString(const tVariant* value, std::u16string* out);

// A boolean: exactly type 11; any byte but 0 is true.
bool getVariantBool(const tVariant* value, bool* out);
// An integer: type 3, or type 16 or 17 holding a value of the signed 32-bit range (a larger
// one is refused rather than cut to its low bits).
bool getVariantInt32(const tVariant* value, std::int32_t* out);
// A number: type 3, 4 (widened) or 5.
bool getVariantNumber(const tVariant* value, double* out);

// Allocates (length + 1) * 2 bytes from the host, copies the text and a zero unit, and makes
// the variant a string. False, and the variant untouched, without a memory manager or a
// variant, or when the host refuses the block.
bool setVariantString(IMemoryManager* memoryManager, tVariant* value, std::u16string_view text);

// Zero the whole variant, then store the value and its type code.
void setVariantBool(tVariant* value, bool flag);
void setVariantInt(tVariant* value, std::int32_t number);

}  // namespace zr24_addin
