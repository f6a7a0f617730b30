// Rules shared by the document operations. The receipt-tape rule decides, from the
// PrintDocOnReceiptPaper mode, the kind of document and an explicit print flag, whether a
// document is kept off the register's receipt tape (bit 7 of the PU parameter mask). The
// forming rules turn 1C's check data into register values: document type masks, the
// correction opening, position amounts, discount and name, agent data and barcode types.
// Pure functions: no state, no logging, no exceptions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contracts/check_dto.h"
#include "driver/barcode_type.h"  // mapBarcodeTypeToZr24Code, a rule of the same family
#include "protocol/zr24_check_types.h"

namespace zr24_driver {

// The kind of document that asks the receipt-tape rule.
enum class ReceiptTapePrintContext : int {
  kOtherDocument = 0,  // X-report, cash in or out, shifts, settlements report
  kCheck = 1,          // a check printed on paper
  kTextDocument = 2,
  kCheckCopy = 3,
};

// The PrintDocOnReceiptPaper setting as a mode: 0 or less gives 0, 1 gives 1, 2 or more 2.
int normalizePrintDocOnReceiptPaperMode(int setting);

// True when the document must not be printed on the receipt tape. An explicit print flag
// decides alone (its negation); otherwise mode 1 suppresses every document, mode 2 every
// document but paper checks, text documents and check copies, mode 0 none.
bool resolveReceiptTapeSuppressPrint(std::optional<bool> explicitPrint, int mode,
                                     ReceiptTapePrintContext context);

// ---- Check forming rules ----

// The two forms of the correction opening: before FFD 1.2, and FFD 1.2.
enum class CorrectionOpenExMode : int {
  kFfdPre12 = 0,
  kFfd12 = 1,
};

struct BuildOpenCorrectionCheckExResult {
  bool ok = false;
  std::string error;
  zr24_protocol::OpenCorrectionCheckExRequest request;
};

struct FiscalPositionWireAmounts {
  double quantity = 0.0;
  double price = 0.0;
  double sum = 0.0;
};

struct DiscountWireValue {
  int kind = 0;  // 0 none, 2 discount, 4 surcharge
  double amount = 0.0;
};

constexpr std::string_view kUnsupportedCorrectionOperationText =
    "Неподдерживаемый тип операции для чека коррекции";

// Adds 0x80 (the document goes out electronically) when `electronic` is true.
int applyElectronicDocumentMask(int mask, bool electronic);
// The document type of a sale check: OperationType 2 -> 3, 3 -> 6, 4 -> 7, anything else 2;
// plus 0x80 when electronic and 0x10 in packet mode.
int buildSaleDocumentTypeMask(int operationType, bool electronic, bool packetMode);
// The correction type mask of FFD 1.2: the correction type's lowest bit, 0x02 for the
// expense operations (3, 4), 0x40 for the returns (2, 4), the taxation system from bit 2.
// -1 for an OperationType outside 1-4.
int buildCorrectionTypeMaskFfd12(int correctionType, int operationType, int taxationSystem);
// The same value with 0x80 added (the form before FFD 1.2); -1 on failure.
int buildCorrectionTypeMaskFfd105(int correctionType, int operationType, int taxationSystem);
// The correction opening (0x58) of a package; ok false with
// kUnsupportedCorrectionOperationText when the mask cannot be built.
BuildOpenCorrectionCheckExResult buildOpenCorrectionCheckExRequest(
    CorrectionOpenExMode mode, const zr24_contracts::dto::CheckPackageDto& package);

// round(x * 100) / 100, halves away from zero.
double roundPositionSumToKopecks(double value);
// The sum in kopecks, and a price that gives that sum for the quantity: the given one when
// it does, else the sum over the quantity rounded to four places when that does, else the
// unrounded quotient.
FiscalPositionWireAmounts normalizeFiscalPositionWireAmounts(double quantity, double price,
                                                             double sum);
// 0 -> (0, 0); above 0 a discount (2, amount); below 0 a surcharge (4, -amount).
DiscountWireValue mapDiscountAmountToZr24Wire(double discountAmount);

// The name cut to 224 bytes (never inside a UTF-8 character); "&" in front (grouping when
// printed) when grouping, FFD 1.2, firmware 665.4.24 or later and no "&" there yet.
std::string buildFiscalPositionName(std::string_view name, bool grouping, bool ffd12,
                                    std::string_view firmwareVersion);

bool hasAgentDataContent(const zr24_contracts::dto::AgentDataDto& data);
bool hasVendorDataContent(const zr24_contracts::dto::VendorDataDto& data);
// Agent and vendor texts of the position, or of the check when the position has none, and
// the agent mask from the position's CalculationAgent, else the check's AgentType (left as
// it is when both are negative).
void fillPositionAgentExtras(const zr24_contracts::dto::CheckPositionDto& position,
                             const zr24_contracts::dto::CheckParametersDto& parameters,
                             zr24_protocol::PositionExtrasRequest& extras);

}  // namespace zr24_driver
