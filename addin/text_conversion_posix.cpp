// UTF-8 to UTF-16 in the Linux and Android builds: the portable decoder alone. The Windows
// build puts a variant here that falls back to the Windows code pages for input that is
// not valid UTF-8.
#include "addin/addin_facade.h"
#include "addin/text_conversion.h"

namespace zr24_addin {

std::u16string AddInFacade::fromUtf8(std::string_view text) { return decodeUtf8(text, nullptr); }

}  // namespace zr24_addin
