// The internal request documents: one small XML element per operation, written from 1C's
// parameters and read only by the dispatcher's contract readers. UTF-8, no declaration, no
// line breaks; `version` "1.0" first, then `deviceId` (all but EquipmentParametersRequest).
// Two ways of writing them: joined as text (every value taken from 1C escaped, so that no
// value can end an attribute or add one) and built as a node tree by the XML library (which
// escapes as it saves). Nothing here keeps state or logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/shift_request_dto.h"

namespace pugi {
class xml_node;
}

namespace zr24_addin {

// "&", "<", ">", the double quote and every control character below U+0020 as entity or
// character references; everything else unchanged.
std::string escapeRequestValue(std::string_view value);
std::u16string escapeRequestValue(std::u16string_view value);

// The three documents the method handlers write themselves, in UTF-16.
std::u16string equipmentParametersRequest(std::u16string_view equipmentType);
std::u16string getDataKktRequest(std::u16string_view deviceId);
std::u16string disconnectEquipmentRequest(std::u16string_view deviceId);

// The settings of one connect, as ConnectEquipment derived them from 1C's parameters.
struct ConnectRequestValues {
  std::string deviceId;  // the facade's placeholder
  bool serial = false;
  std::string portOrAddress;  // the serial port name, or the TCP/IP address
  int speedOrPort = 0;        // the serial speed, or the TCP/IP port
  long long timeoutMs = 0;    // 64-bit: seconds × 1000 may leave the int range
  int retryCount = 3;
  bool syncDateTime = true;
  bool usePacketMode = true;
  int printDocOnReceiptPaper = 0;
};

// Text-assembled documents (UTF-8).
std::string connectEquipmentRequest(const ConnectRequestValues& values);
std::string equipmentTestRequest(std::string_view deviceId);
std::string disconnectEquipmentRequest(std::string_view deviceId);
// `<root version="1.0" deviceId="..."/>` for the roots with nothing else:
// OpenSessionRegistrationKmRequest, CloseSessionRegistrationKmRequest,
// GetProcessingKMResultRequest, OpenCashDrawerRequest, GetLineLengthRequest.
std::string deviceOnlyRequest(std::string_view root, std::string_view deviceId);
std::string getCurrentStatusRequest(std::string_view deviceId, std::optional<bool> printRequired);
std::string confirmKmRequest(std::string_view deviceId, std::string_view guid,
                             int confirmationType);
std::string printCheckCopyRequest(std::string_view deviceId, std::string_view checkNumber);
// The ParametersFiscal text goes in unchanged: it is a document of its own.
std::string operationFnRequest(std::string_view deviceId, int operationType,
                               std::string_view parametersFiscal);

// Library-assembled documents (UTF-8).
// Which values of 1C's InputParameters a root carries.
enum class InputFields {
  kShift,        // OpenShiftRequest, CloseShiftRequest: all six
  kSettlements,  // ReportCurrentStatusRequest: all but timeSynchronization
  kCashier,      // PrintXReportRequest, CashInOutcomeRequest: cashier name and INN, print flag
};
std::string inputParametersRequest(std::string_view root, std::string_view deviceId,
                                   const zr24_contracts::dto::OpenShiftInputParametersDto& input,
                                   InputFields fields);
std::string cashInOutcomeRequest(std::string_view deviceId, double amount,
                                 const zr24_contracts::dto::OpenShiftInputParametersDto& input);
// The amount as the XML library writes a double: %.17g in the C library's own conventions.
std::string formatAmount(double amount);

struct TextDocumentLine {
  std::string lineKind;     // "TextString" or "Barcode"
  std::string barcodeCode;  // "0".."9" for a barcode, else empty
  std::string payload;      // the text, or the barcode's Base64 value
};
std::string printTextDocumentRequest(std::string_view deviceId,
                                     const std::vector<TextDocumentLine>& lines);
// A root with version and deviceId (and `electronically` when given) and a copy of `child`
// (none when it is empty).
std::string requestWithChild(std::string_view root, std::string_view deviceId,
                             std::optional<bool> electronically, const pugi::xml_node& child);

}  // namespace zr24_addin
