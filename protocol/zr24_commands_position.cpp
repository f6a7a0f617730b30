// Position and payment commands of Zr24Protocol: position extras, fiscal positions and
// payments of a sale or correction check.
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

constexpr std::size_t kDocumentDateLength = 8;  // ddmmyyyy

// The industry document date goes out as ddmmyyyy when it reads as one; anything else
// becomes an unset date, which the register receives as an empty field.
Zr24Date8 industryDocumentDate(std::string_view text) {
  // Zero-initialised; this is the unset date returned on every early exit below.
  Zr24Date8 date{};
  if (text.size() != kDocumentDateLength) return date;
  int day = 0;
  int month = 0;
  int year = 0;
  // Only the three parses are checked. For example, "05032024" gives day 5, month 3 and year 2024,
  // stored as tm_mday 5, tm_mon 2 and tm_year 124. A text of another length, such as "5032024",
  // returns the unset date.
  if (!parseIntFieldLenient(text.substr(0, 2), &day) ||
      !parseIntFieldLenient(text.substr(2, 2), &month) ||
      !parseIntFieldLenient(text.substr(4, 4), &year)) {
    return date;
  }
  date.value.tm_mday = day;
  date.value.tm_mon = month - 1;
  date.value.tm_year = year - 1900;
  return date;
}

}  // namespace

bool Zr24Protocol::setPositionExtras(zr24_transport::ITransport& transport,
                                     const PositionExtrasRequest& request, std::string* error,
                                     Zr24ExecOptions execOptions) const {
  // An empty text gives an empty field directly. A non-empty text that does not read as ddmmyyyy
  // becomes the unset date, which also reaches the register as an empty field.
  const TypedParam documentDate = request.documentDate.empty()
                                      ? emptyField()
                                      : TypedParam(industryDocumentDate(request.documentDate));
  // Eighteen fields in a fixed order. goodCodePayload goes raw, the other texts go in CP866, and
  // the date sits sixteenth.
  const std::vector<TypedParam> fields = {
      rawField(request.goodCodePayload),
      cp866Field(request.additionalAttribute),
      cp866Field(request.text3),
      request.agentTypeMask,
      cp866Field(request.vendorInn),
      cp866Field(request.vendorPhone),
      cp866Field(request.vendorName),
      cp866Field(request.acquirerOperatorAddress),
      cp866Field(request.acquirerOperatorInn),
      cp866Field(request.acquirerOperatorName),
      cp866Field(request.acquirerOperatorPhone),
      cp866Field(request.agentOperation),
      cp866Field(request.agentPhone),
      cp866Field(request.paymentProcessorPhone),
      cp866Field(request.identifierFoiv),
      documentDate,
      cp866Field(request.documentNumber),
      cp866Field(request.attributeValue),
  };
  std::string reply;
  return executeCommandTyped(transport, kCmdPositionExtras, fields, &reply, error, execOptions);
}

bool Zr24Protocol::addFiscalPosition(zr24_transport::ITransport& transport,
                                     const FiscalPositionRequest& request, std::string* error,
                                     Zr24ExecOptions execOptions) const {
  // A non-empty quantityText wins over the numeric quantity and goes raw, without CP866
  // conversion. For example, quantityText "1.5" sends those three characters whatever quantity
  // holds.
  const TypedParam quantity =
      request.quantityText.empty() ? TypedParam(request.quantity) : rawField(request.quantityText);
  // Sixteen fields. name, text2, unitText, countryOfOrigin and customsDeclaration go in CP866,
  // text6 goes raw, and amount comes last.
  const std::vector<TypedParam> fields = {
      cp866Field(request.name),
      cp866Field(request.text2),
      quantity,
      request.price,
      request.vatCode,
      rawField(request.text6),
      request.department,
      request.discountKind,
      cp866Field(request.unitText),
      request.discountValue,
      request.paymentMethod,
      request.calculationSubject,
      cp866Field(request.countryOfOrigin),
      cp866Field(request.customsDeclaration),
      request.exciseAmount,
      request.amount,
  };
  std::string reply;
  return executeCommandTyped(transport, kCmdFiscalPosition, fields, &reply, error, execOptions);
}

bool Zr24Protocol::registerPayment(zr24_transport::ITransport& transport,
                                   const PaymentRequest& request, std::string* error,
                                   Zr24ExecOptions execOptions) const {
  // An electronic payment entry carries its method even when it is 0; a plain payment
  // leaves the position empty.
  const bool sendMethod = request.paymentMethod >= 1 || !request.identifiers.empty() ||
                          !request.additionalInformation.empty();
  // For example, paymentMethod 0 with identifiers "abc" sends the fourth field as 0, while
  // paymentMethod 0 with both texts empty sends it empty. paymentMethod 2 always sends 2.
  const std::vector<TypedParam> fields = {
      request.paymentKind,
      request.amount,
      cp866Field(request.text3),
      sendMethod ? TypedParam(request.paymentMethod) : emptyField(),
      cp866Field(request.identifiers),
      cp866Field(request.additionalInformation),
  };
  std::string reply;
  return executeCommandTyped(transport, kCmdPayment, fields, &reply, error, execOptions);
}

}  // namespace zr24_protocol
