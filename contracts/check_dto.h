// Records of 1C's CheckPackage (a check or correction check: parameters, positions,
// payments) and of the two check request documents that wrap it. Plain values held and
// passed by value; the defaults tell a missing value from a given one.
#pragma once

#include <string>
#include <vector>

namespace zr24_contracts::dto {

struct CustomerDetailDto {
  std::string info;
  std::string inn;
  std::string dateOfBirth;
  int citizenship = 0;
  int documentTypeCode = 0;
  std::string documentData;
  std::string address;
};

struct UserAttributeDto {
  std::string name;
  std::string value;
};

struct IndustryAttributeDto {
  std::string identifierFoiv;
  std::string documentDate;
  std::string documentNumber;
  std::string attributeValue;
};

struct OperationalAttributeDto {
  std::string dateTime;
  std::string operationId;
  std::string operationData;
};

struct CorrectionDataDto {
  int type = 0;  // 1: correction by order of the tax authority
  std::string description;
  std::string date;
  std::string number;
};

// All texts empty: the check or position has no agent data.
struct AgentDataDto {
  std::string agentOperation;
  std::string agentPhone;
  std::string paymentProcessorPhone;
  std::string acquirerOperatorPhone;
  std::string acquirerOperatorName;
  std::string acquirerOperatorAddress;
  std::string acquirerOperatorInn;
};

// All texts empty: the check or position has no vendor data.
struct VendorDataDto {
  std::string vendorPhone;
  std::string vendorName;
  std::string vendorInn;
};

struct GoodCodeDataDto {
  std::string markingCode;
  std::string ean;
  std::string mi;
  std::string raw;
};

struct CheckParametersDto {
  std::string cashierName;
  std::string cashierInn;
  int operationType = 1;
  int taxationSystem = 0;
  std::string customerEmail;
  std::string customerPhone;
  std::string senderEmail;
  std::string saleAddress;
  std::string saleLocation;
  std::string automatNumber;
  int agentType = -1;  // -1: no agent sign
  std::string additionalAttribute;
  bool operationOnline = false;
  int timeZone = 0;
  bool groupingPositionsWhenPrinting = false;
  CustomerDetailDto customerDetail;
  UserAttributeDto userAttribute;
  IndustryAttributeDto industryAttribute;
  OperationalAttributeDto operationalAttribute;
  CorrectionDataDto correctionData;
  AgentDataDto agentData;
  VendorDataDto vendorData;
};

// The value equals the element that produced the position.
enum class CheckPositionKind : int {
  FiscalString = 0,
  TextString = 1,
  Barcode = 2,
};

// A fiscal string fills the fields from `name` to `vendorData`; a text line only `text`;
// a barcode only `barcodeType` and `barcodeValueBase64`.
struct CheckPositionDto {
  CheckPositionKind kind = CheckPositionKind::FiscalString;
  std::string name;
  double quantity = 0.0;
  double priceWithDiscount = 0.0;
  double amountWithDiscount = 0.0;
  double discountAmount = 0.0;
  int department = 0;
  std::string vatRate;
  double vatAmount = 0.0;
  int paymentMethod = 0;
  int calculationSubject = 0;
  int calculationAgent = -1;  // -1: no agent sign
  int measureOfQuantity = 0;
  int fractionalNumerator = 0;
  int fractionalDenominator = 0;
  GoodCodeDataDto goodCodeData;
  std::string markingCode;  // Base64, as 1C passes it
  std::string countryOfOrigin;
  std::string customsDeclaration;
  std::string additionalAttribute;
  double exciseAmount = 0.0;
  IndustryAttributeDto industryAttribute;
  AgentDataDto agentData;
  VendorDataDto vendorData;
  std::string text;
  std::string barcodeType;
  std::string barcodeValueBase64;
};

struct ElectronicPaymentInfoDto {
  double amount = 0.0;
  int paymentMethod = 0;
  std::string identifiers;
  std::string additionalInformation;
};

struct CheckPackageDto {
  CheckParametersDto parameters;
  std::vector<CheckPositionDto> positions;
  double cash = 0.0;
  double electronicPayment = 0.0;
  double prePayment = 0.0;
  double postPayment = 0.0;
  double barter = 0.0;
  std::vector<ElectronicPaymentInfoDto> electronicPaymentInfo;
};

// The record of both check requests, the sale check and the correction check.
struct ProcessCheckRequestDto {
  std::string deviceId;
  CheckPackageDto checkPackage;
  bool electronically = false;
  bool printError = false;  // carried with the request; nothing reads it
  bool isCorrection = false;
};

}  // namespace zr24_contracts::dto
