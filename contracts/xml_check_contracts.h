// Reader of 1C's CheckPackage, the check and correction check passed with ProcessCheck and
// ProcessCorrectionCheck, and the argument form of the check request. Called by the check
// request readers and the dispatcher. Stateless, no logging; failures through ParseResult.
#pragma once

#include <string_view>

#include "contracts/check_dto.h"
#include "contracts/parse_result.h"

namespace zr24_contracts::xml {

// Reads a CheckPackage document (any version). Failures, in the order tested: 2001 empty
// or malformed text, 2005 "Unexpected XML root element", 2003 "Missing Parameters
// section", 2004 "Invalid Parameters section", 2003 "Missing Positions section", 2004
// "Invalid FiscalString", 2003 "CheckPackage must contain FiscalString".
ParseResult<dto::CheckPackageDto> parseCheckPackage(std::string_view xml);

// Builds a sale-check request from separate values: 2003 "DeviceId is required" for an
// empty DeviceID, then the CheckPackage reader's failures; no correction rules.
ParseResult<dto::ProcessCheckRequestDto> parseProcessCheckRequest(std::string_view deviceId,
                                                                  std::string_view checkPackageXml,
                                                                  bool electronically,
                                                                  bool printError);

}  // namespace zr24_contracts::xml
