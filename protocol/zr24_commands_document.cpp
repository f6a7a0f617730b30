// Document forming commands of Zr24Protocol: open, close, text lines, barcodes and
// requisites.
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// Added to the document type by openDocument with a bitwise OR when options.packetMode is true.
// For example, type 1 goes out as 1 | 0x10 = 17, and a type that already has the bit goes out
// unchanged.
constexpr int kPacketModeDocumentBit = 0x10;

// An int field the register takes only when positive; otherwise the position stays empty.
TypedParam positiveIntOrEmpty(int value) {
  // Any value of 1 or more goes out as the number. Zero and every negative value give the same
  // empty field, so the register receives no difference between them.
  if (value >= 1) return TypedParam(value);
  return emptyField();
}

// Fills the close reply in reply order, as far as the reply goes; unreadable numbers and
// missing fields leave the record as it was.
void readCloseReply(const std::string& data, CloseDocumentExResponse* response) {
  // Each count check below guards one index. For example, a reply of three fields sets number1,
  // text2 and text3 and leaves checkNumber and every later member as the caller had them.
  const std::vector<std::string> fields = splitZr24Fields(data);
  const std::size_t count = fields.size();
  if (count > 0) parseIntFieldLenient(fields[0], &response->number1);
  if (count > 1) response->text2 = fields[1];
  if (count > 2) response->text3 = fields[2];
  if (count > 3) parseIntFieldLenient(fields[3], &response->checkNumber);
  if (count > 4) response->fiscalSign = fields[4];
  if (count > 5) parseIntFieldLenient(fields[5], &response->shiftNumber);
  if (count > 6) parseIntFieldLenient(fields[6], &response->shiftCheckNumber);
  if (count > 7) response->date = fields[7];
  if (count > 8) response->time = fields[8];
}

}  // namespace

// Sends four fields in this order: the document type, a 0, the operator text in CP866 and another
// 0. The reply is read into a local string and dropped, so only the success flag and the error
// text reach the caller.
bool Zr24Protocol::openDocument(zr24_transport::ITransport& transport, int documentType,
                                std::string_view operatorText, OpenDocumentOptions options,
                                std::string* error, Zr24ExecOptions execOptions) const {
  const int type = options.packetMode ? (documentType | kPacketModeDocumentBit) : documentType;
  std::string reply;
  return executeCommandTyped(transport, kCmdOpenDocument, {type, 0, cp866Field(operatorText), 0},
                             &reply, error, execOptions);
}

// Uses the same command code as openDocument but sends six fields taken from the request.
// documentType goes out exactly as given, and no packet-mode bit is added here.
bool Zr24Protocol::openDocumentEx(zr24_transport::ITransport& transport,
                                  const OpenDocumentExRequest& request, std::string* error,
                                  Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdOpenDocument,
      {request.documentType, request.number2, cp866Field(request.operatorName), request.number4,
       request.taxationSystem, cp866Field(request.saleAddress)},
      &reply, error, execOptions);
}

// A plain close with a single field holding 0; the reply is dropped. closeDocumentEx sends the
// same command with the full field list.
bool Zr24Protocol::closeDocument(zr24_transport::ITransport& transport, std::string* error,
                                 Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdCloseDocument, {0}, &reply, error, execOptions);
}

bool Zr24Protocol::closeDocumentEx(zr24_transport::ITransport& transport,
                                   const CloseDocumentExRequest& request,
                                   CloseDocumentExResponse* response, std::string* error,
                                   Zr24ExecOptions execOptions) const {
  // Fifteen fields in a fixed order. emptyField keeps the fifth position present with nothing in
  // it, and operationOnline goes out as 1 or 0. The birth date goes raw with no code-page
  // conversion, and the two code fields go through positiveIntOrEmpty.
  const std::vector<TypedParam> fields = {
      request.closeMode,
      cp866Field(request.customerContact),
      request.operationOnline ? 1 : 0,
      cp866Field(request.saleLocation),
      emptyField(),
      cp866Field(request.automatNumber),
      cp866Field(request.userAttributeName),
      cp866Field(request.userAttributeValue),
      cp866Field(request.customerInfo),
      cp866Field(request.customerInn),
      rawField(request.customerBirthDate),
      positiveIntOrEmpty(request.customerCitizenship),
      positiveIntOrEmpty(request.customerDocumentTypeCode),
      cp866Field(request.customerDocumentData),
      cp866Field(request.customerAddress),
  };
  std::string reply;
  // On failure the response record is not touched, and the error text is the one
  // executeCommandTyped left.
  if (!executeCommandTyped(transport, kCmdCloseDocument, fields, &reply, error, execOptions)) {
    return false;
  }
  // The register has closed the document: however short its reply, this is a success.
  if (response != nullptr && !reply.empty()) readCloseReply(reply, response);
  return true;
}

// Two fields: the line in CP866, then the number; the reply is dropped.
bool Zr24Protocol::printTextLine(zr24_transport::ITransport& transport, std::string_view line,
                                 int number, std::string* error,
                                 Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdPrintTextLine, {cp866Field(line), number}, &reply,
                             error, execOptions);
}

// All five fields go out raw, so data is sent byte for byte without CP866 conversion. Only the
// second field depends on the type: typeCode "8" gives {"2", "5", "40", "8", data}, while typeCode
// "1" gives {"2", "2", "40", "1", data}. The comparison is on exact text, so "08" takes the other
// layout.
bool Zr24Protocol::printBarcode(zr24_transport::ITransport& transport, std::string_view typeCode,
                                std::string_view data, std::string* error,
                                Zr24ExecOptions execOptions) const {
  // PDF417 and QR code take the two-dimensional layout.
  const bool twoDimensional = typeCode == "7" || typeCode == "8";
  std::string reply;
  return executeCommandTyped(transport, kCmdPrintBarcode,
                             {rawField("2"), rawField(twoDimensional ? "5" : "2"), rawField("40"),
                              rawField(typeCode), rawField(data)},
                             &reply, error, execOptions);
}

// Six fields: the two numbers as given, then four texts each converted to CP866; the reply is
// dropped.
bool Zr24Protocol::printRequisite(zr24_transport::ITransport& transport,
                                  const PrintRequisiteRequest& request, std::string* error,
                                  Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdPrintRequisite,
      {request.number1, request.number2, cp866Field(request.text3), cp866Field(request.text4),
       cp866Field(request.text5), cp866Field(request.text6)},
      &reply, error, execOptions);
}

// Four fields in the order tag, number2, text3, value, with both texts in CP866; the reply is
// dropped.
bool Zr24Protocol::printOfdRequisite(zr24_transport::ITransport& transport,
                                     const OfdRequisiteRequest& request, std::string* error,
                                     Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(
      transport, kCmdOfdRequisite,
      {request.tag, request.number2, cp866Field(request.text3), cp866Field(request.value)}, &reply,
      error, execOptions);
}

}  // namespace zr24_protocol
