/*
 * Turns check data into the numbers and texts that register commands carry, and decides for each
 * document whether the receipt tape is skipped. Every function depends only on its arguments. The
 * receipt-tape rule normalizes the mode first. The correction opening picks one of two mask
 * builders and copies package fields into a request. The position helpers round amounts, cut names
 * and choose agent data.
 */
#include "driver/document_forming.h"

#include <cmath>
#include <cstdint>

#include "driver/ffd_capability.h"
#include "driver/zr24_encoding.h"

namespace zr24_driver {

// Any setting at or below 0 acts as 0 and any above 1 as 2, so 5 acts as mode 2 and -3 as mode 0.
int normalizePrintDocOnReceiptPaperMode(int setting) {
  if (setting <= 0) return 0;
  return setting == 1 ? 1 : 2;
}

bool resolveReceiptTapeSuppressPrint(std::optional<bool> explicitPrint, int mode,
                                     ReceiptTapePrintContext context) {
  // An explicit flag overrides mode and context: explicitPrint true gives false (print), and false
  // gives true.
  if (explicitPrint.has_value()) return !*explicitPrint;
  switch (normalizePrintDocOnReceiptPaperMode(mode)) {
    case 1:
      return true;
    // Mode 2 keeps only these three contexts on the tape, so kOtherDocument gives true while
    // kCheck gives false.
    case 2:
      return context != ReceiptTapePrintContext::kCheck &&
             context != ReceiptTapePrintContext::kTextDocument &&
             context != ReceiptTapePrintContext::kCheckCopy;
    default:
      return false;
  }
}

namespace {

// The limit applies before any "&" prefix, so a prefixed name can reach 225 bytes.
constexpr std::size_t kPositionNameBytes = 224;
constexpr unsigned int kElectronicDocumentBit = 0x80;
constexpr unsigned int kPacketModeDocumentBit = 0x10;

// 1 << count with the count taken modulo 32, computed unsigned; the bit pattern as an int
// (1 << 31 gives the negative number).
int shiftedBit(int count) {
  // Masking the count with 31 keeps the shift defined for any int: 33 gives bit 1, and -1 becomes
  // 31, which gives the sign bit.
  const std::uint32_t value = std::uint32_t{1} << (static_cast<std::uint32_t>(count) & 31U);
  return static_cast<int>(static_cast<std::int32_t>(value));
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cutUtf8Bytes(std::string_view text, std::size_t limit) {
  // A text that fits is returned whole, so text[end] below is read only when end is a valid index.
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Step back over continuation bytes (10xxxxxx) to the lead byte of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end);
}

}  // namespace

int applyElectronicDocumentMask(int mask, bool electronic) {
  if (!electronic) return mask;
  // The bit is added, not ORed, so the result equals mask | 0x80 only while bit 7 of mask is
  // clear; the sale bases 2, 3, 6 and 7 all have it clear.
  return static_cast<int>(static_cast<unsigned int>(mask) + kElectronicDocumentBit);
}

int buildSaleDocumentTypeMask(int operationType, bool electronic, bool packetMode) {
  // Operation type 1 and any unlisted value keep base 2.
  int base = 2;
  switch (operationType) {
    case 2:
      base = 3;
      break;
    case 3:
      base = 6;
      break;
    case 4:
      base = 7;
      break;
    default:
      break;
  }
  // Operation type 2, electronic, in packet mode: 3 + 0x80 = 0x83, then | 0x10 = 0x93 (147).
  unsigned int mask = static_cast<unsigned int>(applyElectronicDocumentMask(base, electronic));
  if (packetMode) mask |= kPacketModeDocumentBit;
  return static_cast<int>(mask);
}

int buildCorrectionTypeMaskFfd12(int correctionType, int operationType, int taxationSystem) {
  // -1 is the only failure value; the FFD 1.05 builder and buildOpenCorrectionCheckExRequest both
  // test for a negative result.
  if (operationType < 1 || operationType > 4) return -1;
  std::uint32_t mask = static_cast<std::uint32_t>(correctionType) & 1U;
  if (operationType == 3 || operationType == 4) mask |= 0x02U;
  if (operationType % 2 == 0) mask |= 0x40U;
  // Correction type 1, operation type 4, taxation system 1: 0x01 | 0x02 | 0x40 | 0x04 = 0x47 (71).
  mask |= static_cast<std::uint32_t>(taxationSystem) << 2U;
  return static_cast<int>(static_cast<std::int32_t>(mask));
}

int buildCorrectionTypeMaskFfd105(int correctionType, int operationType, int taxationSystem) {
  const int mask = buildCorrectionTypeMaskFfd12(correctionType, operationType, taxationSystem);
  // A failure passes through without gaining 0x80; otherwise 0x47 becomes 0xC7 (199).
  if (mask < 0) return -1;
  return static_cast<int>(static_cast<std::uint32_t>(mask) | 0x80U);
}

BuildOpenCorrectionCheckExResult buildOpenCorrectionCheckExRequest(
    CorrectionOpenExMode mode, const zr24_contracts::dto::CheckPackageDto& package) {
  const zr24_contracts::dto::CheckParametersDto& p = package.parameters;
  BuildOpenCorrectionCheckExResult result;
  // kFfd12 takes the FFD 1.2 builder; every other mode value takes the form with 0x80.
  const int mask =
      mode == CorrectionOpenExMode::kFfd12
          ? buildCorrectionTypeMaskFfd12(p.correctionData.type, p.operationType,
                                         p.taxationSystem)
          : buildCorrectionTypeMaskFfd105(p.correctionData.type, p.operationType,
                                          p.taxationSystem);
  // On failure the request stays default-built and ok stays false, so callers must check ok before
  // sending.
  if (mask < 0) {
    result.error = std::string(kUnsupportedCorrectionOperationText);
    return result;
  }
  zr24_protocol::OpenCorrectionCheckExRequest& r = result.request;
  r.operatorName = formatOperatorName(p.cashierName, p.cashierInn);
  r.correctionTypeMask = mask;
  r.correctionDate = correctionDateToZr24(p.correctionData.date);
  r.correctionNumber = p.correctionData.number;
  r.correctionDescription = p.correctionData.description;
  r.additionalAttribute = p.additionalAttribute;
  r.customerInfo = p.customerDetail.info;
  r.customerInn = p.customerDetail.inn;
  r.userAttributeName = p.userAttribute.name;
  r.userAttributeValue = p.userAttribute.value;
  result.ok = true;
  return result;
}

double roundPositionSumToKopecks(double value) { return std::round(value * 100.0) / 100.0; }

FiscalPositionWireAmounts normalizeFiscalPositionWireAmounts(double quantity, double price,
                                                             double sum) {
  FiscalPositionWireAmounts result;
  result.quantity = quantity;
  result.sum = roundPositionSumToKopecks(sum);
  result.price = price;
  // A zero quantity keeps the given price, which also avoids the division below.
  if (quantity == 0.0) return result;
  if (roundPositionSumToKopecks(price * quantity) == result.sum) return result;
  const double quotient = result.sum / quantity;
  const double rounded = std::round(quotient * 10000.0) / 10000.0;
  // Example: quantity 3, price 0.33, sum 1.00. Here 0.99 differs from 1.00, 0.3333... rounds to
  // 0.3333, and 3 x 0.3333 = 0.9999 rounds to 1.00, so 0.3333 is sent. With quantity 1000 and sum
  // 1.23, the four-place price 0.0012 gives 1.20, so the unrounded 0.00123 is sent.
  result.price = roundPositionSumToKopecks(quantity * rounded) == result.sum ? rounded : quotient;
  return result;
}

DiscountWireValue mapDiscountAmountToZr24Wire(double discountAmount) {
  if (discountAmount == 0.0) return {0, 0.0};
  if (discountAmount > 0.0) return {2, discountAmount};
  // A negative amount goes out as a positive magnitude with kind 4: -15.5 gives {4, 15.5}.
  return {4, -discountAmount};
}

std::string buildFiscalPositionName(std::string_view name, bool grouping, bool ffd12,
                                    std::string_view firmwareVersion) {
  const std::string_view cut = cutUtf8Bytes(name, kPositionNameBytes);
  // An empty name that meets the conditions becomes "&". A name already starting with "&" is only
  // cut, never given a second prefix.
  if (grouping && ffd12 && isFirmwareAtLeast(firmwareVersion, 665, 4, 24) &&
      (cut.empty() || cut.front() != '&')) {
    return "&" + std::string(cut);
  }
  return std::string(cut);
}

bool hasAgentDataContent(const zr24_contracts::dto::AgentDataDto& d) {
  // One non-empty field is enough; a position with only agentPhone set counts as having its own
  // agent data.
  return !d.agentOperation.empty() || !d.agentPhone.empty() || !d.paymentProcessorPhone.empty() ||
         !d.acquirerOperatorPhone.empty() || !d.acquirerOperatorName.empty() ||
         !d.acquirerOperatorAddress.empty() || !d.acquirerOperatorInn.empty();
}

bool hasVendorDataContent(const zr24_contracts::dto::VendorDataDto& d) {
  return !d.vendorPhone.empty() || !d.vendorName.empty() || !d.vendorInn.empty();
}

void fillPositionAgentExtras(const zr24_contracts::dto::CheckPositionDto& position,
                             const zr24_contracts::dto::CheckParametersDto& parameters,
                             zr24_protocol::PositionExtrasRequest& extras) {
  // The choice covers the whole block, not each field: once the position has any agent field, the
  // check's agent fields are ignored even where the position's are empty. The vendor block is
  // chosen the same way on its own.
  const zr24_contracts::dto::AgentDataDto& agent =
      hasAgentDataContent(position.agentData) ? position.agentData : parameters.agentData;
  extras.agentOperation = agent.agentOperation;
  extras.agentPhone = agent.agentPhone;
  extras.paymentProcessorPhone = agent.paymentProcessorPhone;
  extras.acquirerOperatorPhone = agent.acquirerOperatorPhone;
  extras.acquirerOperatorName = agent.acquirerOperatorName;
  extras.acquirerOperatorAddress = agent.acquirerOperatorAddress;
  extras.acquirerOperatorInn = agent.acquirerOperatorInn;
  const zr24_contracts::dto::VendorDataDto& vendor =
      hasVendorDataContent(position.vendorData) ? position.vendorData : parameters.vendorData;
  extras.vendorPhone = vendor.vendorPhone;
  extras.vendorName = vendor.vendorName;
  extras.vendorInn = vendor.vendorInn;
  // CalculationAgent 0 is valid and gives mask 1; 3 gives 8.
  if (position.calculationAgent >= 0) {
    extras.agentTypeMask = shiftedBit(position.calculationAgent);
  } else if (parameters.agentType >= 0) {
    extras.agentTypeMask = shiftedBit(parameters.agentType);
  }
}

}  // namespace zr24_driver
