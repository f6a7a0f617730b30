// Readers and writers of the general documents: the driver's internal request documents
// of the device life cycle, shifts, reports, cash and text documents and OperationFN,
// 1C's InputParameters, ParametersFiscal and ApplicationSettings, and the result
// documents (OutputParameters, DocumentOutputParameters, the register parameters, the
// internal responses). Called by the dispatcher and the add-in facade. Stateless, no
// logging; readers report failure through ParseResult (codes 2001 to 2005).
#pragma once

#include <string>
#include <string_view>

#include "contracts/device_request_dto.h"
#include "contracts/fiscal_parameters_dto.h"
#include "contracts/parse_result.h"
#include "contracts/result_dto.h"
#include "contracts/shift_request_dto.h"

namespace zr24_contracts::xml {

// The only contract version of the internal documents.
inline constexpr std::string_view kContractVersion10 = "1.0";

// Device life cycle. Each needs its own root, version "1.0" and a non-empty deviceId
// (EquipmentParametersRequest: a non-empty equipmentType instead).
ParseResult<dto::ConnectEquipmentRequestDto> parseConnectEquipmentRequest(std::string_view xml);
ParseResult<dto::EquipmentTestRequestDto> parseEquipmentTestRequest(std::string_view xml);
ParseResult<dto::GetDataKktRequestDto> parseGetDataKktRequest(std::string_view xml);
ParseResult<dto::EquipmentParametersRequestDto> parseEquipmentParametersRequest(
    std::string_view xml);
ParseResult<dto::DisconnectEquipmentRequestDto> parseDisconnectEquipmentRequest(
    std::string_view xml);
ParseResult<dto::EquipmentAutoSetupRequestDto> parseEquipmentAutoSetupRequest(std::string_view xml);
ParseResult<dto::OpenCashDrawerRequestDto> parseOpenCashDrawerRequest(std::string_view xml);
ParseResult<dto::GetLineLengthRequestDto> parseGetLineLengthRequest(std::string_view xml);

// 1C's InputParameters of the shift, status, report and cash methods; no version check.
// Failures: 2001 "Invalid XML in InputParameters", 2003 for a missing InputParameters
// root or Parameters child.
ParseResult<dto::OpenShiftInputParametersDto> parseOpenShiftInputParameters(std::string_view xml);
ParseResult<dto::OpenShiftInputParametersDto> parseInputParameters(std::string_view xml);

// Shift, status, report, check copy, cash and text documents.
ParseResult<dto::OpenShiftRequestDto> parseOpenShiftRequest(std::string_view xml);
ParseResult<dto::CloseShiftRequestDto> parseCloseShiftRequest(std::string_view xml);
ParseResult<dto::GetCurrentStatusRequestDto> parseGetCurrentStatusRequest(std::string_view xml);
ParseResult<dto::PrintXReportRequestDto> parsePrintXReportRequest(std::string_view xml);
ParseResult<dto::PrintCheckCopyRequestDto> parsePrintCheckCopyRequest(std::string_view xml);
ParseResult<dto::ReportCurrentStatusRequestDto> parseReportCurrentStatusRequest(
    std::string_view xml);
ParseResult<dto::CashInOutcomeRequestDto> parseCashInOutcomeRequest(std::string_view xml);
ParseResult<dto::PrintTextDocumentRequestDto> parsePrintTextDocumentRequest(std::string_view xml);

// The register parameters document (root Parameters) as one line with a declaration;
// the version is not written.
std::string buildTableParametersKktResponse(const dto::TableParametersKktDto& parameters,
                                            std::string_view version);

// OperationFnRequest wrapping 1C's ParametersFiscal; no version check.
ParseResult<dto::OperationFnRequestDto> parseOperationFnRequest(std::string_view xml);

// 1C's OutputParameters documents and the internal responses: one line, no declaration.
// The OutputParameters writers do not write the version they are given.
std::string buildOpenShiftResponse(const dto::OpenShiftResponseDto& response,
                                   std::string_view version);
std::string buildGetCurrentStatusResponse(const dto::GetCurrentStatusResponseDto& response,
                                          std::string_view version);
std::string buildCloseShiftResponse(const dto::CloseShiftResponseDto& response,
                                    std::string_view version);
std::string buildPrintTextDocumentResponse(const dto::PrintTextDocumentResponseDto& response,
                                           std::string_view version);
std::string buildCashInOutcomeResponse(const dto::CashInOutcomeResponseDto& response,
                                       std::string_view version);
std::string buildEquipmentAutoSetupResponse(const dto::EquipmentAutoSetupResponseDto& response,
                                            std::string_view version);
std::string buildDisconnectEquipmentResponse(const dto::DisconnectEquipmentResponseDto& response,
                                             std::string_view version);
std::string buildGetLastErrorResponse(const dto::LastErrorDto& lastError, std::string_view version);
std::string buildGetDescriptionResponse(const dto::DriverDescriptionDto& description,
                                        std::string_view version);

// The settings text inside <TableParameters>...</TableParameters>, not escaped.
std::string buildEquipmentParametersResponse(const dto::EquipmentParametersResponseDto& response,
                                             std::string_view version);

// 1C's DocumentOutputParameters of a formed check: declaration and four indented lines.
std::string buildDocumentOutputParameters(const dto::DocumentOutputParametersDto& output);

// 1C's ApplicationSettings: a non-empty ApplicationName and ApplicationVersion.
ParseResult<dto::ApplicationSettingsDto> parseApplicationSettingsXml(std::string_view xml);

}  // namespace zr24_contracts::xml
