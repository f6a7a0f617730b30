// Records of 1C's InputParameters and of the shift, status, report, check-copy,
// cash-in/cash-out and text-document request documents. Plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr24_contracts::dto {

// An unset flag means the document did not say; it is not the same as false.
struct OpenShiftInputParametersDto {
  std::string cashierName;
  std::string cashierInn;
  std::string saleAddress;
  std::string saleLocation;
  std::optional<bool> timeSynchronization;
  std::optional<bool> printRequired;
};

struct OpenShiftRequestDto {
  std::string deviceId;
  std::string cashierName;
  std::string cashierInn;
  std::string saleAddress;
  std::string saleLocation;
  std::optional<bool> timeSynchronization;
  std::optional<bool> printRequired;
};

struct CloseShiftRequestDto {
  std::string deviceId;
  std::string cashierName;
  std::string cashierInn;
  std::string saleAddress;
  std::string saleLocation;
  std::optional<bool> timeSynchronization;
  std::optional<bool> printRequired;
};

struct GetCurrentStatusRequestDto {
  std::string deviceId;
  std::optional<bool> printRequired;
};

struct PrintXReportRequestDto {
  std::string deviceId;
  std::string cashierName;
  std::string cashierInn;
  std::optional<bool> printRequired;
};

struct ReportCurrentStatusRequestDto {
  std::string deviceId;
  std::string cashierName;
  std::string cashierInn;
  std::string saleAddress;
  std::string saleLocation;
  std::optional<bool> printRequired;
};

struct PrintCheckCopyRequestDto {
  std::string deviceId;
  int checkNumber = 0;
};

struct CashInOutcomeRequestDto {
  std::string deviceId;
  bool isCashIn = true;
  double amount = 0.0;  // negative for a cash-out when the document gives no isCashIn
  std::string cashierName;
  std::string cashierInn;
  std::optional<bool> printRequired;
};

struct PrintTextDocumentRequestDto {
  enum class LineType : int {
    TextString = 0,
    Barcode = 1,
  };

  struct Line {
    LineType type = LineType::TextString;
    std::string barcodeType;  // empty for text lines
    std::string data;         // the text, or the barcode's payload
  };

  std::string deviceId;
  std::vector<Line> lines;
};

}  // namespace zr24_contracts::dto
