// Records of the register parameters document (GetDataKKT's output), of 1C's
// ParametersFiscal and of the OperationFnRequest wrapper. Plain values; texts are UTF-8.
#pragma once

#include <string>

namespace zr24_contracts::dto {

// One field per attribute, in the attribute order of the document.
struct TableParametersKktDto {
  std::string kktNumber;            // KKTNumber
  std::string kktSerialNumber;      // KKTSerialNumber
  std::string firmwareVersion;      // FirmwareVersion
  bool fiscal = false;              // Fiscal
  std::string ffdVersionFn;         // FFDVersionFN
  std::string ffdVersionKkt;        // FFDVersionKKT
  std::string fnSerialNumber;       // FNSerialNumber
  std::string documentNumber;       // DocumentNumber
  std::string dateTime;             // DateTime
  std::string companyName;          // CompanyName
  std::string inn;                  // INN
  std::string saleAddress;          // SaleAddress
  std::string saleLocation;         // SaleLocation
  std::string taxationSystems;      // TaxationSystems
  bool isOffline = false;           // IsOffline
  bool isEncrypted = false;         // IsEncrypted
  bool isService = false;           // IsService
  bool isExcisable = false;         // IsExcisable
  bool isGambling = false;          // IsGambling
  bool isLottery = false;           // IsLottery
  bool bsoSing = false;             // BSOSing
  bool isOnline = false;            // IsOnline
  bool isAutomaticPrinter = false;  // IsAutomaticPrinter
  bool isAutomatic = false;         // IsAutomatic
  bool isMarking = false;           // IsMarking
  bool isPawnshop = false;          // IsPawnshop
  bool isAssurance = false;         // IsAssurance
  bool isVendingMachine = false;    // IsVendingMachine
  bool isCateringServices = false;  // IsCateringServices
  bool isWholesaleTrade = false;    // IsWholesaleTrade
  std::string agentTypes;           // AgentTypes
  std::string automaticNumber;      // AutomaticNumber
  std::string ofdCompany;           // OFDCompany
  std::string ofdCompanyInn;        // OFDCompanyINN
  std::string fnsUrl;               // FNSURL
  std::string senderEmail;          // SenderEmail
  bool supportFnPiot = false;       // SupportFNPiot
};

// The register parameters come first, then the registration data of the cashier.
struct ParametersFiscalDto : TableParametersKktDto {
  std::string cashierName;             // CashierName
  std::string cashierInn;              // CashierINN
  std::string ffdVersion;              // FFDVersion
  std::string registrationLabelCodes;  // RegistrationLabelCodes
  int registrationReasonCode = 0;      // RegistrationReasonCode
};

struct OperationFnRequestDto {
  std::string deviceId;
  int operationType = 0;  // 1 registration, 2 re-registration, 3 closing of the fiscal storage
  ParametersFiscalDto parametersFiscal;
};

}  // namespace zr24_contracts::dto
