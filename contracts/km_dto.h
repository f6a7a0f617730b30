// Records of the marking-code (KM) request documents and of 1C's RequestKMResult and
// ProcessingKMResult. Plain values; texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace zr24_contracts::dto {

// Opening and closing a marking-code registration session.
struct KmDeviceRequestDto {
  std::string deviceId;
};

struct ProcessingKmRequestDto {
  std::string deviceId;
  std::string markingCode;
};

struct ConfirmKmRequestDto {
  std::string deviceId;
  std::string guid;
  std::string markingCode;
  std::int32_t confirmationType = 0;  // 0 accepts the code, any other value rejects it
};

struct RequestKmRequestDto {
  std::string deviceId;
  std::string guid;
  std::string markingCode;  // Base64, as 1C passes it
  std::int32_t plannedStatus = 1;
  double quantity = 1.0;
  std::int32_t measureOfQuantity = 0;
  std::int32_t fractionalNumerator = 0;
  std::int32_t fractionalDenominator = 0;
  bool waitForResult = false;
  bool notSendToServer = false;
};

struct RequestKmResultDto {
  bool checking = false;
  bool checkingResult = false;
};

struct ProcessingKmResultDto {
  std::string guid;  // GUID is left out of the document when empty
  bool result = false;
  std::int32_t resultCode = 0;
  std::int32_t statusInfo = 0;
  std::int32_t handleCode = 0;
};

}  // namespace zr24_contracts::dto
