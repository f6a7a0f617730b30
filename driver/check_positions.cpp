// One position of a check: a text line, a barcode, or a fiscal string with its VAT rate,
// product code, extras, marking code and amounts.
#include <string>

#include "driver/check_forming.h"
#include "driver/document_forming.h"
#include "driver/fn_availability.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_kkt_settings.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFiscalPosition;
using zr24_protocol::kCmdMarkCode;
using zr24_protocol::kCmdPositionExtras;
using zr24_protocol::kCmdPrintBarcode;
using zr24_protocol::kCmdPrintRequisite;
using zr24_protocol::kCmdWriteSettingsCell;

using zr24_contracts::dto::CheckParametersDto;
using zr24_contracts::dto::CheckPositionDto;
using zr24_contracts::dto::CheckPositionKind;

// Settings table and bit switched on before a fiscal string whose quantity goes as text
// (fractionText); written only on that path, right before the position itself.
constexpr int kFractionTable = 4;
constexpr int kFractionBit = 6;

constexpr std::string_view kBadBarcodeBase64Text = "Некорректный Base64 штрихкода";
constexpr std::string_view kUnsupportedBarcodeText = "Неподдерживаемый тип штрихкода: ";

// The values a fiscal string derives from its position and the FFD flags.
struct PositionFlags {
  // True only for a proper fraction with both parts positive: 1/3 sets it, while 3/3, 0/3 and 1/0
  // do not.
  bool fraction = false;
  // Needs a marking code, an FN on FFD 1.2 and marking enabled; such a position has its code
  // checked and attached before it is sent.
  bool marked12 = false;
  // A marked fractional position on FFD 1.2, whose quantity goes as the text numerator/denominator
  // instead of a number.
  bool fractionText = false;
  // A marking code on an FN before FFD 1.2; no marking flag is needed, and it feeds the product
  // code payload and the fraction rules.
  bool markedPre12 = false;
};

// Computed once per fiscal string in sendFiscalString and handed to the payload, validation and
// request builders, so they all see the same case.
PositionFlags positionFlags(const CheckFormingContext& context, const CheckPositionDto& p) {
  PositionFlags f;
  f.fraction = p.fractionalNumerator > 0 && p.fractionalDenominator > 0 &&
               p.fractionalNumerator < p.fractionalDenominator;
  f.marked12 = !p.markingCode.empty() && context.ffd.fnFfd12 && context.ffd.isMarking;
  f.fractionText = context.ffd.fnFfd12 && f.fraction && f.marked12;
  f.markedPre12 = context.ffd.fnFfdPre12 && !p.markingCode.empty();
  return f;
}

// Only text3 of the requisite request is filled; sendCheckPosition skips the line entirely on
// electronic checks.
bool sendTextLine(CheckFormingContext& context, const CheckPositionDto& p, std::string* error) {
  zr24_protocol::PrintRequisiteRequest request;
  request.text3 = p.text;
  return context.protocol->printRequisite(*context.transport, request, error,
                                          documentCommandOptions(context, kCmdPrintRequisite));
}

// Both the Base64 value and the type are checked before anything is sent, so a bad barcode fails
// without printing any part of it.
bool sendBarcode(CheckFormingContext& context, const CheckPositionDto& p, std::string* error) {
  std::string bytes;
  if (!base64Decode(p.barcodeValueBase64, &bytes)) {
    *error = std::string(kBadBarcodeBase64Text);
    return false;
  }
  std::string code;
  if (!mapBarcodeTypeToZr24Code(p.barcodeType, &code)) {
    *error = std::string(kUnsupportedBarcodeText) + p.barcodeType;
    return false;
  }
  return context.protocol->printBarcode(*context.transport, code, bytes, error,
                                        documentCommandOptions(context, kCmdPrintBarcode));
}

// The first non-empty source wins, in the order mi, ean, raw, goodCodeData.markingCode, then the
// position's own marking code on pre-1.2 FFD; with ean and raw both filled, only ean is used. An
// empty result means no product code.
std::string productCodePayload(const CheckFormingContext& context, const CheckPositionDto& p,
                               const PositionFlags& flags) {
  const bool ffd12 = context.ffd.fnFfd12;
  const zr24_contracts::dto::GoodCodeDataDto& g = p.goodCodeData;
  // mi does not go through buildGoodCodePayload; under FFD 1.2 it only gets an @ prefix.
  if (!g.mi.empty()) return ffd12 ? "@" + g.mi : g.mi;
  if (!g.ean.empty()) return buildGoodCodePayload(g.ean, ffd12);
  if (!g.raw.empty()) return buildGoodCodePayload(g.raw, ffd12);
  if (!g.markingCode.empty()) return buildGoodCodePayload(g.markingCode, ffd12);
  // Always built in the pre-1.2 form here, whatever fnFfd12 says.
  if (flags.markedPre12) return buildGoodCodePayload(p.markingCode, false);
  return {};
}

// Decides whether a PositionExtras command precedes the position. Under FFD 1.2 any agent, vendor,
// calculation agent or industry identifier data, at position or check level, is enough, and
// otherwise a product code payload is; before 1.2 an additional attribute alone also suffices.
bool extrasWanted(const CheckFormingContext& context, const CheckPositionDto& p,
                  const std::string& payload) {
  const CheckParametersDto& check = context.request.checkPackage.parameters;
  if (context.ffd.fnFfd12) {
    // A negative calculationAgent or agentType counts as unset; zero and above count as data.
    if (hasAgentDataContent(p.agentData) || hasVendorDataContent(p.vendorData) ||
        p.calculationAgent >= 0 || check.agentType >= 0 || hasAgentDataContent(check.agentData) ||
        hasVendorDataContent(check.vendorData) || !p.industryAttribute.identifierFoiv.empty()) {
      return true;
    }
    return !payload.empty();
  }
  return !payload.empty() || (context.ffd.fnFfdPre12 && !p.additionalAttribute.empty());
}

// The industry and additional attributes are copied even when empty; agent and vendor fields are
// added only under FFD 1.2.
bool sendExtras(CheckFormingContext& context, const CheckPositionDto& p,
                const std::string& payload, std::string* error) {
  zr24_protocol::PositionExtrasRequest extras;
  extras.goodCodePayload = payload;
  extras.additionalAttribute = p.additionalAttribute;
  extras.identifierFoiv = p.industryAttribute.identifierFoiv;
  extras.documentDate = industryDateToZr24(p.industryAttribute.documentDate);
  extras.documentNumber = p.industryAttribute.documentNumber;
  extras.attributeValue = p.industryAttribute.attributeValue;
  if (context.ffd.fnFfd12) {
    fillPositionAgentExtras(p, context.request.checkPackage.parameters, extras);
  }
  return context.protocol->setPositionExtras(*context.transport, extras, error,
                                             documentCommandOptions(context, kCmdPositionExtras));
}

// The code is checked and accepted (unless 1C did that already), then attached to the
// position that follows.
bool attachMarkingCode(CheckFormingContext& context, const CheckPositionDto& p,
                       std::string* error) {
  const int attempts = documentCommandOptions(context, kCmdMarkCode).attempts;
  MarkingCodeReadiness ready;
  // ensureMarkingCode is an optional callback; without it every marked position fails here and
  // nothing is sent.
  if (context.ensureMarkingCode) {
    ready = context.ensureMarkingCode(p.markingCode, p.measureOfQuantity, p.quantity, attempts);
  } else {
    ready.error = "Проверка кодов маркировки недоступна";
  }
  if (!ready.ok) {
    *error = ready.error;
    return false;
  }
  std::string bytes;
  base64Decode(p.markingCode, &bytes);  // accepted above, so it decodes
  zr24_protocol::MarkCodeAttachRequest attach;
  attach.code = encodeZr24BinaryString(bytes);
  attach.plannedStatus = ready.entry.plannedStatus;
  attach.checkResult = ready.entry.resultCode;
  // A zero measure in the check result falls back to the position's own measure.
  attach.measureOfQuantity = ready.entry.measureOfQuantity != 0 ? ready.entry.measureOfQuantity
                                                                : p.measureOfQuantity;
  // With the FN unavailable the code has still been checked, but no attach is sent and the
  // position goes on as if it succeeded.
  if (!fn_availability::isFnAvailable(context.session)) return true;
  // Sent once: it changes the open document.
  return context.protocol->markCodeAttach(*context.transport, attach, error,
                                          documentCommandOptions(context, kCmdMarkCode));
}

// Quantity is chosen by case. For 1/3: pre-1.2 marked sends quantity 1, FFD 1.2 marked sends the
// text 1/3, FFD 1.2 unmarked sends quantity 1; any other case sends p.quantity as is.
zr24_protocol::FiscalPositionRequest buildPositionRequest(const CheckFormingContext& context,
                                                          const CheckPositionDto& p,
                                                          const PositionFlags& flags,
                                                          int vatCode) {
  const CheckParametersDto& check = context.request.checkPackage.parameters;
  zr24_protocol::FiscalPositionRequest r;
  r.name = buildFiscalPositionName(p.name, check.groupingPositionsWhenPrinting,
                                   context.ffd.fnFfd12, context.session.kktInfo.firmwareVersion);
  if (flags.markedPre12 && flags.fraction) {
    r.quantity = p.fractionalNumerator;
  } else if (flags.fractionText) {
    r.quantityText =
        std::to_string(p.fractionalNumerator) + "/" + std::to_string(p.fractionalDenominator);
  } else if (context.ffd.fnFfd12 && flags.fraction) {
    r.quantity = p.fractionalNumerator;
  } else {
    r.quantity = p.quantity;
  }
  r.price = p.priceWithDiscount;
  r.amount = p.amountWithDiscount;
  // Price and amount are normalized against a numeric quantity only; with a text quantity they go
  // unchanged.
  if (r.quantityText.empty()) {
    const FiscalPositionWireAmounts amounts =
        normalizeFiscalPositionWireAmounts(r.quantity, r.price, r.amount);
    r.price = amounts.price;
    r.amount = amounts.sum;
  }
  r.vatCode = vatCode;
  // A department below 1, such as 0 or -2, is sent as 1.
  r.department = p.department >= 1 ? p.department : 1;
  const DiscountWireValue discount = mapDiscountAmountToZr24Wire(p.discountAmount);
  r.discountKind = discount.kind;
  r.discountValue = discount.amount;
  r.paymentMethod = p.paymentMethod;
  r.calculationSubject = p.calculationSubject;
  r.countryOfOrigin = p.countryOfOrigin;
  r.customsDeclaration = p.customsDeclaration;
  r.exciseAmount = p.exciseAmount;
  // FFD 1.2 sends the measure as its number in text, pre-1.2 sends a unit string, and with neither
  // flag the unit text stays empty.
  if (context.ffd.fnFfd12) {
    r.unitText = std::to_string(p.measureOfQuantity);
  } else if (context.ffd.fnFfdPre12) {
    r.unitText = mapMeasureOfQuantityToUnitString(p.measureOfQuantity);
  }
  return r;
}

// Steps run in a fixed order. VAT mapping and the pre-1.2 fraction check come first, so a refusal
// sends nothing. Extras and the marking code follow, since they belong to the next position, then
// the fraction bit, and the position last.
bool sendFiscalString(CheckFormingContext& context, const CheckPositionDto& p,
                      std::string* error) {
  const int vatCode = mapVatRateToZr24(p.vatRate, error);
  // A negative code means the rate did not map; the error is whatever mapVatRateToZr24 wrote.
  if (vatCode < 0) return false;
  const PositionFlags flags = positionFlags(context, p);
  const std::string payload = productCodePayload(context, p, flags);
  if (flags.markedPre12 && flags.fraction &&
      !validateFractionalAdditionalAttributeFfd105(
          context.request.checkPackage.parameters.userAttribute.name, p.additionalAttribute,
          p.fractionalNumerator, p.fractionalDenominator, error)) {
    return false;
  }
  if (extrasWanted(context, p, payload) && !sendExtras(context, p, payload, error)) return false;
  if (flags.marked12 && !attachMarkingCode(context, p, error)) return false;
  const zr24_protocol::FiscalPositionRequest request =
      buildPositionRequest(context, p, flags, vatCode);
  if (flags.fractionText &&
      !zr24_protocol::setSettingsTableBit(*context.protocol, *context.transport, kFractionTable,
                                          kFractionBit, true, error,
                                          documentCommandOptions(context, kCmdWriteSettingsCell))) {
    return false;
  }
  return context.protocol->addFiscalPosition(*context.transport, request, error,
                                             documentCommandOptions(context, kCmdFiscalPosition));
}

}  // namespace

// Text lines and barcodes succeed without a command on electronic checks; every kind other than
// these two is sent as a fiscal string.
bool sendCheckPosition(CheckFormingContext& context, const CheckPositionDto& position,
                       std::string* error) {
  switch (position.kind) {
    case CheckPositionKind::TextString:
      return context.request.electronically || sendTextLine(context, position, error);
    case CheckPositionKind::Barcode:
      return context.request.electronically || sendBarcode(context, position, error);
    default:
      return sendFiscalString(context, position, error);
  }
}

}  // namespace zr24_driver
