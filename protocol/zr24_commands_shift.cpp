// Shift, report, fiscal-storage copy and cash-in/cash-out commands of Zr24Protocol.
#include <string>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// Document types that cashInOutcome passes to openDocument, before kElectronicDocumentBit is added
// for an electronic document.
constexpr int kCashInDocumentType = 4;
constexpr int kCashOutDocumentType = 5;
constexpr int kElectronicDocumentBit = 0x80;
// The closeMode that cashInOutcome sets when it closes an electronic document through
// closeDocumentEx.
constexpr int kElectronicCloseMode = 5;

}  // namespace

// Four fields: operator, sale address and sale location in CP866, then an empty fourth field. Each
// call waits for the reply with the caller's attempt count.
bool Zr24Protocol::openShift(zr24_transport::ITransport& transport, std::string_view operatorText,
                             std::string_view saleAddress, std::string_view saleLocation,
                             std::string* error, int attempts) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdOpenShift,
      {cp866Field(operatorText), cp866Field(saleAddress), cp866Field(saleLocation), emptyField()},
      &reply, error, awaitReply(attempts));
}

// The field order differs from openShift: the operator, a 0 in the second position, then the
// address and the location.
bool Zr24Protocol::closeShift(zr24_transport::ITransport& transport, std::string_view operatorText,
                              std::string_view saleAddress, std::string_view saleLocation,
                              std::string* error, int attempts) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdCloseShift,
      {cp866Field(operatorText), 0, cp866Field(saleAddress), cp866Field(saleLocation)}, &reply,
      error, awaitReply(attempts));
}

bool Zr24Protocol::printXReport(zr24_transport::ITransport& transport,
                                std::string_view operatorText, std::string* error,
                                int attempts) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdXReport, {cp866Field(operatorText)}, &reply, error,
                             awaitReply(attempts));
}

bool Zr24Protocol::reportCurrentStatus(zr24_transport::ITransport& transport,
                                       std::string_view operatorText, std::string_view saleAddress,
                                       std::string_view saleLocation, std::string* error,
                                       int attempts) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdSettlementsReport,
      {cp866Field(operatorText), cp866Field(saleAddress), cp866Field(saleLocation)}, &reply, error,
      awaitReply(attempts));
}

bool Zr24Protocol::printFnReceiptCopy(zr24_transport::ITransport& transport,
                                      int fiscalDocumentNumber, std::string* error,
                                      int attempts) const {
  // The register takes the number as a text field.
  std::string reply;
  // For example, 123 goes out as the three characters "123", and a negative number keeps its minus
  // sign.
  return executeCommandTyped(transport, kCmdFnReceiptCopy, {std::to_string(fiscalDocumentNumber)},
                             &reply, error, awaitReply(attempts));
}

// Runs three commands in order (open, amount and close) and stops at the first failure. On any
// failure it cancels the document before returning false.
bool Zr24Protocol::cashInOutcome(zr24_transport::ITransport& transport, double amount, bool cashIn,
                                 std::string_view operatorText, bool electronic,
                                 std::string_view customerContact, std::string* error) const {
  // Every command is sent once: a repeated open or amount could register the cash twice.
  const Zr24ExecOptions once = awaitReply(1);
  int documentType = cashIn ? kCashInDocumentType : kCashOutDocumentType;
  // Addition rather than OR: an electronic cash-out goes out as 5 + 0x80 = 133.
  if (electronic) documentType += kElectronicDocumentBit;
  // Default options, so openDocument adds no packet-mode bit to the type.
  if (!openDocument(transport, documentType, operatorText, OpenDocumentOptions{}, error, once)) {
    return false;
  }

  std::string reply;
  // The amount is the second field, after an empty first one.
  bool ok =
      executeCommandTyped(transport, kCmdCashAmount, {emptyField(), amount}, &reply, error, once);
  if (ok) {
    if (electronic) {
      CloseDocumentExRequest close;
      close.closeMode = kElectronicCloseMode;
      close.customerContact = std::string(customerContact);
      // A null response means the close reply is not read.
      ok = closeDocumentEx(transport, close, nullptr, error, once);
    } else {
      ok = closeDocument(transport, error, once);
    }
  }
  if (!ok) {
    // A document left open would be closed by the next status check and register a cash
    // operation that the caller saw fail; cancel it and report the original failure, with
    // its record.
    const zr24_transport::Failure failure = transport.lastFailure();
    std::string cancelError;
    // Uses one attempt, and its result is ignored. cancelError keeps the cancel's text away from
    // the caller's error, which still holds the first failure's text.
    cancelDocument(transport, &cancelError, 1);
    transport.recordFailure(failure);
  }
  return ok;
}

}  // namespace zr24_protocol
