// What a check package must satisfy before its document is opened. A refusal after the open
// would leave a half-formed document to cancel; a value the register would misread (a text
// holding a frame byte, an amount that is not a number) must never reach it.
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "driver/check_forming.h"
#include "driver/document_forming.h"
#include "driver/zr24_encoding.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::CheckPackageDto;
using zr24_contracts::dto::CheckParametersDto;
using zr24_contracts::dto::CheckPositionDto;
using zr24_contracts::dto::CheckPositionKind;

// Highest taxation system accepted on a correction check; values 0 through 7 pass.
constexpr int kHighestTaxationSystem = 7;

// True when any byte is 0x02, 0x03 or 0x1C, the frame bytes; an empty text holds none.
bool holdsFrameByte(std::string_view text) {
  for (char c : text) {
    if (c == '\x02' || c == '\x03' || c == '\x1C') return true;
  }
  return false;
}

// Message for a frame byte, naming the field as given, for example TextString.Text.
std::string frameByteText(std::string_view field) {
  return "Поле " + std::string(field) +
         " содержит недопустимый символ (0x02, 0x03 или 0x1C); чек не открыт";
}

std::string notFiniteText(std::string_view field) {
  return "Поле " + std::string(field) + " не является числом; чек не открыт";
}

// Holds a pointer to the field, not a copy; the list lives only for the checkTexts call it is
// built for.
struct NamedText {
  const char* name;
  const std::string* text;
};

// Returns the message for the first field in list order that holds a frame byte, so only one
// offender is reported; empty when all pass.
std::string checkTexts(std::initializer_list<NamedText> texts) {
  for (const NamedText& t : texts) {
    if (holdsFrameByte(*t.text)) return frameByteText(t.name);
  }
  return {};
}

// The agent, vendor and industry fields shared by the check parameters and each fiscal position;
// both callers run it after their own texts.
std::string checkAgentTexts(const zr24_contracts::dto::AgentDataDto& a,
                            const zr24_contracts::dto::VendorDataDto& v,
                            const zr24_contracts::dto::IndustryAttributeDto& i) {
  return checkTexts({{"AgentOperation", &a.agentOperation},
                     {"AgentPhone", &a.agentPhone},
                     {"PaymentProcessorPhone", &a.paymentProcessorPhone},
                     {"AcquirerOperatorPhone", &a.acquirerOperatorPhone},
                     {"AcquirerOperatorName", &a.acquirerOperatorName},
                     {"AcquirerOperatorAddress", &a.acquirerOperatorAddress},
                     {"AcquirerOperatorINN", &a.acquirerOperatorInn},
                     {"VendorPhone", &v.vendorPhone},
                     {"VendorName", &v.vendorName},
                     {"VendorINN", &v.vendorInn},
                     {"IdentifierFOIV", &i.identifierFoiv},
                     {"DocumentDate", &i.documentDate},
                     {"DocumentNumber", &i.documentNumber},
                     {"AttributeValue", &i.attributeValue}});
}

// Check-level texts are scanned before agent texts, so a frame byte in CashierName is reported
// ahead of one in AgentPhone.
std::string checkParameters(const CheckParametersDto& p) {
  std::string failure = checkTexts({{"CashierName", &p.cashierName},
                                    {"CashierINN", &p.cashierInn},
                                    {"CustomerEmail", &p.customerEmail},
                                    {"CustomerPhone", &p.customerPhone},
                                    {"SaleAddress", &p.saleAddress},
                                    {"SaleLocation", &p.saleLocation},
                                    {"AutomatNumber", &p.automatNumber},
                                    {"AdditionalAttribute", &p.additionalAttribute},
                                    {"CustomerDetail.Info", &p.customerDetail.info},
                                    {"CustomerDetail.INN", &p.customerDetail.inn},
                                    {"CustomerDetail.DateOfBirth", &p.customerDetail.dateOfBirth},
                                    {"CustomerDetail.DocumentData", &p.customerDetail.documentData},
                                    {"CustomerDetail.Address", &p.customerDetail.address},
                                    {"UserAttribute.Name", &p.userAttribute.name},
                                    {"UserAttribute.Value", &p.userAttribute.value},
                                    {"OperationalAttribute.DateTime", &p.operationalAttribute.dateTime},
                                    {"OperationalAttribute.OperationID",
                                     &p.operationalAttribute.operationId},
                                    {"OperationalAttribute.OperationData",
                                     &p.operationalAttribute.operationData},
                                    {"CorrectionData.Description", &p.correctionData.description},
                                    {"CorrectionData.Date", &p.correctionData.date},
                                    {"CorrectionData.Number", &p.correctionData.number}});
  if (!failure.empty()) return failure;
  return checkAgentTexts(p.agentData, p.vendorData, p.industryAttribute);
}

// Numbers are checked before texts, so a NaN Quantity is reported even when Name also holds a
// frame byte; infinity is refused the same way as NaN.
std::string checkFiscalString(const CheckPositionDto& p) {
  const std::pair<const char*, double> numbers[] = {{"Quantity", p.quantity},
                                                    {"PriceWithDiscount", p.priceWithDiscount},
                                                    {"AmountWithDiscount", p.amountWithDiscount},
                                                    {"DiscountAmount", p.discountAmount},
                                                    {"ExciseAmount", p.exciseAmount}};
  // Checked in array order, so Quantity is reported before PriceWithDiscount when neither is
  // finite.
  for (const auto& [name, value] : numbers) {
    if (!std::isfinite(value)) return notFiniteText(name);
  }
  std::string failure = checkTexts({{"Name", &p.name},
                                    {"VATRate", &p.vatRate},
                                    {"MarkingCode", &p.markingCode},
                                    {"GoodCodeData.MarkingCode", &p.goodCodeData.markingCode},
                                    {"GoodCodeData.EAN", &p.goodCodeData.ean},
                                    {"GoodCodeData.MI", &p.goodCodeData.mi},
                                    {"GoodCodeData.Raw", &p.goodCodeData.raw},
                                    {"CountryOfOrigin", &p.countryOfOrigin},
                                    {"CustomsDeclaration", &p.customsDeclaration},
                                    {"AdditionalAttribute", &p.additionalAttribute}});
  if (!failure.empty()) return failure;
  return checkAgentTexts(p.agentData, p.vendorData, p.industryAttribute);
}

// Text lines and barcodes are printed on paper checks only; an electronic check does not
// look at them.
std::string checkPrintedPosition(const CheckPositionDto& p) {
  // Any kind other than TextString is read as a barcode; validateCheckRequest calls this only for
  // those two kinds.
  if (p.kind == CheckPositionKind::TextString) {
    return holdsFrameByte(p.text) ? frameByteText("TextString.Text") : std::string();
  }
  if (holdsFrameByte(p.barcodeType)) return frameByteText("Barcode.Type");
  std::string bytes;
  // The decoded bytes are checked only when decoding succeeds; a value that fails to decode passes
  // this check.
  if (base64Decode(p.barcodeValueBase64, &bytes) && holdsFrameByte(bytes)) {
    return frameByteText("Barcode.ValueBase64");
  }
  return {};
}

// The five payment totals must be finite. Each electronic payment entry then needs a finite
// amount, a positive amount when there are several, and texts without frame bytes.
std::string checkPayments(const CheckPackageDto& package) {
  const std::pair<const char*, double> totals[] = {{"Cash", package.cash},
                                                   {"ElectronicPayment", package.electronicPayment},
                                                   {"PrePayment", package.prePayment},
                                                   {"PostPayment", package.postPayment},
                                                   {"Barter", package.barter}};
  for (const auto& [name, value] : totals) {
    if (!std::isfinite(value)) return notFiniteText(name);
  }
  // With one entry its amount may be zero or negative; with two entries of 100 and 0, the second
  // is refused.
  const bool several = package.electronicPaymentInfo.size() > 1;
  for (const zr24_contracts::dto::ElectronicPaymentInfoDto& entry :
       package.electronicPaymentInfo) {
    // Finiteness is tested before the sign, so a NaN amount gets the not-a-number message.
    if (!std::isfinite(entry.amount)) return notFiniteText("ElectronicPaymentInfo.Amount");
    // Each entry without an amount would take the whole electronic total.
    if (several && entry.amount <= 0.0) {
      return "В ElectronicPaymentInfo из нескольких оплат у каждой должна быть сумма Amount "
             "больше нуля; чек не открыт";
    }
    std::string failure =
        checkTexts({{"ElectronicPaymentInfo.Identifiers", &entry.identifiers},
                    {"ElectronicPaymentInfo.AdditionalInformation",
                     &entry.additionalInformation}});
    if (!failure.empty()) return failure;
  }
  return {};
}

}  // namespace

// Returns an empty string when the request passes; otherwise the first failure, in this order:
// correction fields, operation type, correction taxation system, check parameters, positions in
// package order, payments.
std::string validateCheckRequest(const zr24_contracts::dto::ProcessCheckRequestDto& request) {
  const CheckPackageDto& package = request.checkPackage;
  const CheckParametersDto& p = package.parameters;
  // A correction needs a date, and a correction of Type 1 also needs a number.
  if (request.isCorrection && p.correctionData.date.empty()) {
    return "В CorrectionData обязательно поле Date";
  }
  if (request.isCorrection && p.correctionData.type == 1 && p.correctionData.number.empty()) {
    return "В CorrectionData поле Number обязательно для Type=1 (по предписанию)";
  }
  // OperationType must lie in 1..4 for every check; a correction outside the range gets its own
  // message instead of the number.
  if (p.operationType < 1 || p.operationType > 4) {
    if (request.isCorrection) return std::string(kUnsupportedCorrectionOperationText);
    return "Неподдерживаемый тип операции чека OperationType=" + std::to_string(p.operationType);
  }
  // The taxation system range is enforced for corrections only; an ordinary check passes any value
  // here.
  if (request.isCorrection && (p.taxationSystem < 0 || p.taxationSystem > kHighestTaxationSystem)) {
    return "Неподдерживаемая система налогообложения чека коррекции TaxationSystem=" +
           std::to_string(p.taxationSystem);
  }
  std::string failure = checkParameters(p);
  if (!failure.empty()) return failure;
  // Positions are checked in package order, and the first failing one ends the scan.
  for (const CheckPositionDto& position : package.positions) {
    if (position.kind == CheckPositionKind::TextString ||
        position.kind == CheckPositionKind::Barcode) {
      // failure is empty on entry to each pass, since any earlier failure returned; on an
      // electronic check it stays empty for printed kinds.
      if (!request.electronically) failure = checkPrintedPosition(position);
    } else {
      failure = checkFiscalString(position);
    }
    if (!failure.empty()) return failure;
  }
  // Payments are checked only after every position passes.
  return checkPayments(package);
}

}  // namespace zr24_driver
