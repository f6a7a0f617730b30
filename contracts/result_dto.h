// Records of the documents the driver hands back after an operation (OutputParameters,
// DocumentOutputParameters, internal responses) and of 1C's ApplicationSettings.
// Plain values; texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zr24_contracts::dto {

struct DisconnectEquipmentResponseDto {
  bool success = false;
};

struct LastErrorDto {
  std::int32_t errorCode = 0;
  std::string errorMessage;
};

struct EquipmentAutoSetupResponseDto {
  bool success = false;
  std::string message;
};

struct PrintTextDocumentResponseDto {
  bool success = false;
  std::uint64_t printedLines = 0;
  std::string message;
};

struct CashInOutcomeResponseDto {
  bool success = false;
  std::string operationType;  // "CASH_IN" or "CASH_OUTCOME"
  double amount = 0.0;
  std::string message;
};

struct DriverDescriptionDto {
  std::string driverName;
  std::string driverVersion;
  std::int64_t interfaceRevision = 0;
  std::string locale;
};

struct EquipmentParametersResponseDto {
  bool success = false;     // not written
  std::string settingsXml;  // wrapped into TableParameters unchanged
};

struct OpenShiftResponseDto {
  bool success = false;  // not written
  std::int32_t shiftNumber = 0;
  std::string dateTime;
  std::int32_t shiftState = 0;
  bool fnError = false;
  bool fnOverflow = false;
  bool fnFail = false;
  std::string fnValidityDate;
  std::string message;  // not written
};

// Totals of one operation type (1 to 4) within the shift.
struct OperationCounters {
  std::int32_t checkCount = 0;
  double totalChecksAmount = 0.0;
  std::int32_t correctionCheckCount = 0;
  double totalCorrectionChecksAmount = 0.0;
};

struct GetCurrentStatusResponseDto {
  std::int32_t shiftNumber = 0;
  std::int32_t checkNumber = 0;
  std::int32_t shiftClosingCheckNumber = 0;
  std::string dateTime;
  std::int32_t shiftState = 0;
  std::int32_t documentsCounter = 0;
  double cashBalance = 0.0;
  std::int32_t backlogDocumentsCounter = 0;
  std::int32_t backlogDocumentFirstNumber = 0;
  std::string backlogDocumentFirstDateTime;
  bool fnError = false;
  bool fnOverflow = false;
  bool fnFail = false;
  std::string fnValidityDate;
  std::array<OperationCounters, 4> counters{};  // operation types 1, 2, 3 and 4
};

struct CloseShiftResponseDto {
  bool success = false;  // not written
  GetCurrentStatusResponseDto status;
  std::string message;  // not written
};

struct DocumentOutputParametersDto {
  std::int32_t checkNumber = 0;
  std::int32_t shiftClosingCheckNumber = 0;
  std::int32_t shiftNumber = 0;
  std::string addressSiteInspections;  // empty: the tax authority's site is written
  std::string dateTime;                // left out of the document when empty
  std::string fiscalSign;              // left out of the document when empty
  // Carried for the fiscal operations; never written to the document.
  std::int32_t errorCode = 0;
  bool success = false;
  std::string errorMessage;
};

struct ProcessCheckResponseDto {
  bool ok = false;
  DocumentOutputParametersDto output;
  std::string message;
};

struct ApplicationSettingsDto {
  std::string applicationName;
  std::string applicationVersion;
};

}  // namespace zr24_contracts::dto
