// Text dumps of the host's values for the call log: one value, and a list of parameter
// positions. Dumps are capped so that a call's log line stays bounded whatever 1C passes;
// XML texts are re-indented so that documents read well in the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "addin/native_api.h"

namespace zr24_addin {

// "0=<dump>;1=<dump>..." for the listed positions of the array, labelled by their ordinal
// in the list; "<idx_oob>" for a position outside 0..count-1. A list longer than 65536 bytes
// is cut to its first 65536 bytes and ended with "...[truncated_total]". Empty for a null
// array, count <= 0 or an empty list.
std::string dumpParamsByIndices(const tVariant* params, long count, const std::vector<long>& positions);

// One value as text: integers and floats in decimal, booleans "true"/"false", texts as
// UTF-8 (capped at 8192 bytes, or 200000 for XML), other types "<variant_type=N>".
std::string dumpVariantValue(const tVariant* value);

// The re-indenting step of an XML text's dump, declared for its tests: `text` re-indented by
// pugixml when it parses, else unchanged. Only so much of the re-indented text is taken as
// passes the XML cap, at most one of pugixml's output pieces beyond it; `received`, when
// given, is set to the bytes pugixml handed over.
void reindentXml(std::string& text, std::size_t* received = nullptr);

}  // namespace zr24_addin
