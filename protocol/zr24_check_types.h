// Request and reply records of the register's document, position, payment, correction,
// fiscal-storage and marking-code commands. Plain values that own their texts; the command
// methods of Zr24Protocol turn them into wire fields and back. Not shared between threads.
#pragma once

#include <array>
#include <string>

#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

// ---- Documents ----

struct OpenDocumentOptions {
  bool packetMode = false;  // sets bit 0x10 of the document type sent
};

// The open request of a sale check (0x30, six fields).
struct OpenDocumentExRequest {
  int documentType = 0;  // packet mode and electronic sending are already in the mask
  int number2 = 0;  // wire field 2, unnamed by the register; the check pipeline sends 1
  std::string operatorName;
  int number4 = 0;  // wire field 4, unnamed by the register; the check pipeline sends 0
  int taxationSystem = 0;
  std::string saleAddress;
};

// The close request with the customer requisites (0x31, fifteen fields; field 5 is always
// empty and has no member).
struct CloseDocumentExRequest {
  int closeMode = 0;  // 5 when the document goes out electronically
  std::string customerContact;
  bool operationOnline = false;
  std::string saleLocation;
  std::string automatNumber;
  std::string userAttributeName;
  std::string userAttributeValue;
  std::string customerInfo;
  std::string customerInn;
  std::string customerBirthDate;     // already in the register's digit form; sent unconverted
  int customerCitizenship = 0;       // sent only when 1 or more
  int customerDocumentTypeCode = 0;  // sent only when 1 or more
  std::string customerDocumentData;
  std::string customerAddress;
};

// The fields of the close reply, in reply order. Texts are kept as received (CP866).
struct CloseDocumentExResponse {
  int number1 = 0;    // reply field 1, a number the register does not name; not used
  std::string text2;  // reply field 2, a text the register does not name; not used
  std::string text3;  // reply field 3, a text the register does not name; not used
  int checkNumber = 0;
  std::string fiscalSign;
  int shiftNumber = 0;
  int shiftCheckNumber = 0;
  std::string date;
  std::string time;
};

// A printed requisite line (0x49).
struct PrintRequisiteRequest {
  int number1 = 0;    // wire field 1, unnamed by the register; the check pipeline sends 0
  int number2 = 0;    // wire field 2, unnamed by the register; the check pipeline sends 0
  std::string text3;  // wire field 3: the line printed (a text line of the check)
  std::string text4;  // wire field 4, a text the register does not name; left empty
  std::string text5;  // wire field 5, a text the register does not name; left empty
  std::string text6;  // wire field 6, a text the register does not name; left empty
};

// A tagged requisite of the fiscal document (0x57); the value goes in wire field 4.
struct OfdRequisiteRequest {
  int tag = 0;
  int number2 = 0;    // wire field 2, unnamed by the register; the check pipeline sends 0
  std::string text3;  // wire field 3, unnamed by the register; the check pipeline leaves it empty
  std::string value;
};

// ---- Positions and payments ----

// Extra requisites of the next position (0x24, eighteen fields).
struct PositionExtrasRequest {
  std::string goodCodePayload;  // prepared bytes, sent unconverted
  std::string additionalAttribute;
  std::string text3;  // wire field 3, unnamed by the register; the check pipeline leaves it empty
  int agentTypeMask = 0;
  std::string vendorInn;
  std::string vendorPhone;
  std::string vendorName;
  std::string acquirerOperatorAddress;
  std::string acquirerOperatorInn;
  std::string acquirerOperatorName;
  std::string acquirerOperatorPhone;
  std::string agentOperation;
  std::string agentPhone;
  std::string paymentProcessorPhone;
  std::string identifierFoiv;
  std::string documentDate;  // ddmmyyyy; anything else goes out as an empty field
  std::string documentNumber;
  std::string attributeValue;
};

// A fiscal position (0x42, sixteen fields from seventeen members).
struct FiscalPositionRequest {
  std::string name;
  std::string text2;  // wire field 2, unnamed by the register; the check pipeline leaves it empty
  double quantity = 0.0;
  std::string quantityText;  // "numerator/denominator"; replaces quantity when not empty
  double price = 0.0;
  int vatCode = 0;
  std::string text6;  // wire field 6, unnamed by the register, sent unconverted; left empty
  int department = 0;
  int discountKind = 0;
  std::string unitText;
  double discountValue = 0.0;
  int paymentMethod = 0;
  int calculationSubject = 0;
  std::string countryOfOrigin;
  std::string customsDeclaration;
  double exciseAmount = 0.0;
  double amount = 0.0;
};

// One payment of a check (0x47, six fields).
struct PaymentRequest {
  int paymentKind = 0;  // 0 cash, 1 electronic, 13 prepayment, 14 postpayment, 15 barter
  double amount = 0.0;
  std::string text3;  // wire field 3, unnamed by the register; the check pipeline leaves it empty
  int paymentMethod = 0;  // sent when 1 or more, or when identifiers or information are given
  std::string identifiers;
  std::string additionalInformation;
};

// ---- Correction checks ----

// The opening of a correction check (0x58, 27 fields).
struct OpenCorrectionCheckExRequest {
  std::string operatorName;
  std::array<double, 5> totals{};
  int correctionTypeMask = 0;
  std::string correctionDate;  // ddmmyy; unreadable dates go out as an empty field
  std::string correctionNumber;
  std::string correctionDescription;
  std::array<double, 12> vatTotals{};  // entries 1-6 in fields 11-16, 7-12 in fields 22-27
  std::string additionalAttribute;
  std::string customerInfo;
  std::string customerInn;
  std::string userAttributeName;
  std::string userAttributeValue;
};

// The short form of the correction opening (0x58, nine fields).
struct OpenCorrectionCheckRequest {
  std::string operatorName;
  int correctionTypeMask = 0;
  std::string correctionDate;
  std::string correctionNumber;
};

// ---- Fiscal storage ----

// The twenty fields of the registration command 0x60, in wire order. The texts arrive
// already in CP866 and cut to the register's widths; they are sent unchanged.
struct FnRegistrationWireParams {
  int fnReplaceFlag = 0;
  std::string kktNumber;
  std::string inn;
  int taxationMask = 0;
  int deviceModeMask = 0;
  std::string operatorName;
  Zr24Date date;
  Zr24Time time;
  std::string companyName1;
  std::string companyName2;
  std::string saleAddress1;
  std::string saleAddress2;
  std::string saleLocation;
  std::string automaticNumber;
  std::string ofdCompany;
  std::string ofdCompanyInn;
  std::string senderEmail;
  std::string fnsUrl;
  int additionalModeMask = 0;
  int ffdVersion = 2;
};

// The reply of 0x60 and 0x71 after its first field; texts as received. The register does
// not name these four values; the driver keeps them without using them.
struct FnRegistrationResponse {
  int number2 = 0;    // reply field 2, a leading integer
  int number3 = 0;    // reply field 3, a leading integer
  std::string text4;  // reply field 4, a text
  std::string text5;  // reply field 5, a text
};

// ---- Marking codes ----

// Submits a marking code for checking (0x79 sub-command 1).
struct MarkCodeCheckRequest {
  std::string code;  // each byte of the code as "$" and two upper-case hex digits
  int number2 = 0;   // wire field 3 (after the sub-command), unnamed by the register; always 0
  int plannedStatus = 0;
  std::string quantity;  // "n/d" or the quantity with six decimals
  int measureOfQuantity = 0;
  int mode = 0;
};

// Values 1-5 come from the check reply, 6 and 7 from the status reply; a value its reply
// lacks keeps what the record held, so callers clear the record before each command.
struct MarkCodeCheckResponse {
  // Check reply (sub-command 1), reply fields 2 to 6:
  int value1 = 0;  // the check result: bit 1 (weight 2) says the code passed; the whole value
                   // is the result code handed back to the register when the code is attached
  int value2 = 0;  // 0 when the code was checked at all
  int value3 = 0;  // a flag the register sets (non-zero) and the driver keeps
  int value4 = 0;  // the handle code of the processing result
  int value5 = 0;  // the status information of the processing result
  // Status reply (sub-command 0), reply fields 2 and 3:
  int value6 = 0;  // state of the check: 4 the result is ready, 0 it cannot be obtained
  int value7 = 0;  // reply field 3 of the status, unnamed by the register; not used

  // 0 when the result is ready (value 6 is 4), 2 when it cannot be obtained (0), else 1.
  int requestStatusBpo() const;
};

// Attaches a checked code to the next position (0x79 sub-command 15).
struct MarkCodeAttachRequest {
  std::string code;
  int plannedStatus = 0;
  int number3 = 0;  // wire field 4 (after the sub-command), unnamed by the register; always 0
  int checkResult = 0;
  int measureOfQuantity = 0;
};

}  // namespace zr24_protocol
