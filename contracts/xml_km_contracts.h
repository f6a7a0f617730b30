// Readers of the marking-code (KM) request documents and of the two check request
// documents, and writers of 1C's RequestKMResult and ProcessingKMResult. Called by the
// dispatcher and the marking-code registry. Stateless, no logging; these readers test the
// root element but never the contract version.
#pragma once

#include <string>
#include <string_view>

#include "contracts/check_dto.h"
#include "contracts/km_dto.h"
#include "contracts/parse_result.h"

namespace zr24_contracts::xml {

// Opening or closing a registration session, under the root name given
// ("OpenSessionRegistrationKmRequest" or "CloseSessionRegistrationKmRequest"); a missing
// or empty deviceId gives 2003 "Missing deviceId".
ParseResult<dto::KmDeviceRequestDto> parseKmDeviceRequest(std::string_view xml,
                                                          std::string_view rootName);

// GetProcessingKMResultRequest, ConfirmKmRequest and RequestKmRequest need deviceId to be
// present (an empty one is accepted).
ParseResult<dto::ProcessingKmRequestDto> parseProcessingKmRequest(std::string_view xml);
ParseResult<dto::ConfirmKmRequestDto> parseConfirmKmRequest(std::string_view xml);
ParseResult<dto::RequestKmRequestDto> parseRequestKmRequest(std::string_view xml);

// Two lines: the library's default declaration and the element; booleans "True"/"False".
std::string buildRequestKmResult(const dto::RequestKmResultDto& result);
std::string buildProcessingKmResult(const dto::ProcessingKmResultDto& result);

// ProcessCheckRequest and ProcessCorrectionCheckRequest: deviceId present (2003 "Missing
// deviceId"), a CheckPackage child (2003 "Missing CheckPackage") read by the CheckPackage
// reader, and for the correction check its two correction-data rules (2003).
ParseResult<dto::ProcessCheckRequestDto> parseProcessCheckRequestXml(std::string_view xml);
ParseResult<dto::ProcessCheckRequestDto> parseProcessCorrectionCheckRequestXml(
    std::string_view xml);

}  // namespace zr24_contracts::xml
