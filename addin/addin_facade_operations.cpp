// The device operations of the facade: each checks what only it can check, writes its
// internal request document, dispatches it and records the outcome as the last error; its
// output changes only after a success.
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "addin/addin_facade.h"
#include "addin/request_documents.h"
#include "contracts/xml_contracts.h"
#include "driver/barcode_type.h"
#include "logging/logger.h"

namespace zr24_addin {

namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;
namespace ops = zr24_driver::operations;

constexpr char kLogComponent[] = "AddInFacade";
// A shared message pair for a missing output buffer; each method supplies its own code.
constexpr char16_t kNoBufferRu[] = u"Буфер результата не передан";
constexpr char16_t kNoBufferEn[] = u"Result buffer is not provided";

// A substring test, not a parse: "<InputParametersX", or the marker inside an XML comment, also
// passes. Real parsing happens later where a method needs it.
bool hasInputMarker(std::u16string_view text) {
  return text.find(u"<InputParameters") != std::u16string_view::npos;
}

// Prefixes messages with the method name, for example u"OpenShift" followed by u": ...".
std::u16string concat(std::u16string_view a, std::u16string_view b) {
  std::u16string text(a);
  text += b;
  return text;
}

// The check package is the top element CheckPackage, or InputParameters/CheckPackage.
std::string buildFormingCheckRequestXml(std::string_view deviceId, std::string_view checkPackage,
                                        bool electronically, bool correction,
                                        std::u16string* errorRu, std::u16string* errorEn) {
  pugi::xml_document package;
  // The text came from 1C as UTF-16 and is UTF-8 now, whatever encoding its declaration
  // names: detection would read Cyrillic names as Latin-1 and print them garbled.
  if (!package.load_buffer(checkPackage.data(), checkPackage.size(), pugi::parse_default,
                           pugi::encoding_utf8)) {
    *errorRu = u"CheckPackage не является корректным XML";
    *errorEn = u"CheckPackage is not a valid XML";
    // An empty string is the failure signal: the caller tests request.empty() and reports the
    // message filled in here.
    return {};
  }
  pugi::xml_node top = package.document_element();
  pugi::xml_node found;
  // Root names are matched exactly. Under InputParameters, only its first direct CheckPackage
  // child is used, and if there is none the error below is raised.
  if (std::string(top.name()) == "CheckPackage") {
    found = top;
  } else if (std::string(top.name()) == "InputParameters") {
    found = top.child("CheckPackage");
  }
  if (!found) {
    *errorRu = u"Ожидается корень CheckPackage или InputParameters/CheckPackage";
    *errorEn = u"Expected CheckPackage root or InputParameters/CheckPackage";
    return {};
  }
  // The correction flag picks the request root, and the located CheckPackage node is passed on
  // whole.
  return requestWithChild(correction ? "ProcessCorrectionCheckRequest" : "ProcessCheckRequest",
                          deviceId, electronically, found);
}

// Read like std::stoi: leading white space, a sign, digits; the rest ignored.
bool readWholeNumber(const std::string& text, int* value) {
  // Examples: "48" and " 48\n" give 48, "48 chars" also gives 48, while "" and "abc" fail, as does
  // a value outside the long or int range.
  const char* begin = text.c_str();
  char* end = nullptr;
  // errno is cleared first because strtol sets it only on overflow; a stale ERANGE would otherwise
  // refuse a valid number.
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

// The driver output is converted into *out only after a successful dispatch, so a failure leaves
// *out unchanged. A null out discards the output.
bool AddInFacade::dispatchInto(const zr24_driver::OperationDescriptor& descriptor,
                               const std::string& request, std::u16string* out) {
  std::string output;
  if (!dispatch(descriptor, request, &output)) return false;
  if (out != nullptr) *out = fromUtf8(output);
  return true;
}

bool AddInFacade::getDataKkt(std::u16string_view request, std::u16string* out) {
  if (out == nullptr) {
    setLastError(1020, kNoBufferRu, kNoBufferEn);
    return false;
  }
  // The request text from 1C is forwarded as it is, without wrapping.
  if (!dispatchInto(ops::kGetDataKkt, toUtf8(request), out)) return false;
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "getDataKkt", "ok=true");
  return true;
}

bool AddInFacade::equipmentParameters(std::u16string_view request, std::u16string* out) {
  if (out == nullptr) {
    setLastError(1021, kNoBufferRu, kNoBufferEn);
    return false;
  }
  // Like getDataKkt, this forwards the request unchanged, but it logs nothing on success.
  return dispatchInto(ops::kEquipmentParameters, toUtf8(request), out);
}

bool AddInFacade::getCurrentStatus(std::u16string_view deviceId,
                                   std::u16string_view inputParameters, std::u16string* out) {
  // The marker is checked before the buffer, so bad input with a null buffer reports 1042, not
  // 1043.
  if (!hasInputMarker(inputParameters)) {
    setLastError(1042, u"GetCurrentStatus: InputParameters должен быть XML с корнем <InputParameters>",
                 u"GetCurrentStatus: InputParameters must be XML with root <InputParameters>");
    return false;
  }
  if (out == nullptr) {
    setLastError(1043, kNoBufferRu, kNoBufferEn);
    return false;
  }
  // An unreadable document is tolerated here: the request goes out without the print flag.
  const auto input = zr24_contracts::xml::parseInputParameters(toUtf8(inputParameters));
  const std::optional<bool> printRequired =
      input.ok ? input.value.printRequired : std::optional<bool>();
  return dispatchInto(ops::kGetCurrentStatus,
                      getCurrentStatusRequest(toUtf8(deviceId), printRequired), out);
}

bool AddInFacade::openCashDrawer(std::u16string_view deviceId) {
  // Only the device id is sent, and no output is read.
  return dispatch(ops::kOpenCashDrawer, deviceOnlyRequest("OpenCashDrawerRequest", toUtf8(deviceId)));
}

bool AddInFacade::getLineLength(std::u16string_view deviceId, int* lineLength) {
  if (lineLength == nullptr) {
    setLastError(1044, kNoBufferRu, kNoBufferEn);
    return false;
  }
  // The width arrives as text. It is parsed here, and *lineLength is written only when parsing
  // succeeds.
  std::string output;
  if (!dispatch(ops::kGetLineLength, deviceOnlyRequest("GetLineLengthRequest", toUtf8(deviceId)),
                &output)) {
    return false;
  }
  int width = 0;
  if (!readWholeNumber(output, &width)) {
    setLastError(1045, u"GetLineLength: некорректный формат ответа",
                 u"GetLineLength: invalid response format");
    return false;
  }
  *lineLength = width;
  return true;
}

// The common path for operations that take InputParameters: marker check, buffer check, full
// parse, then the request. An outCode of 0 means the caller needs no output and out may be null.
// The int fields value is passed on as InputFields to choose the request's fields.
bool AddInFacade::shiftLikeOperation(const zr24_driver::OperationDescriptor& descriptor,
                                     std::u16string_view deviceId,
                                     std::u16string_view inputParameters, std::u16string* out,
                                     int markerCode, int outCode, int parseCode,
                                     std::u16string_view method, int fields) {
  if (!hasInputMarker(inputParameters)) {
    setLastError(markerCode,
                 concat(method, u": InputParameters должен быть XML с корнем <InputParameters>"),
                 concat(method, u": InputParameters must be XML with root <InputParameters>"));
    return false;
  }
  if (outCode != 0 && out == nullptr) {
    setLastError(outCode, kNoBufferRu, kNoBufferEn);
    return false;
  }
  const auto input = zr24_contracts::xml::parseInputParameters(toUtf8(inputParameters));
  if (!input.ok) {
    setLastError(parseCode, concat(method, u": ошибка разбора InputParameters"),
                 concat(method, u": failed to parse InputParameters"));
    return false;
  }
  const std::string id = toUtf8(deviceId);
  std::string root;
  // The request root follows the descriptor's operation code. Any code not listed, including the
  // settlements report, gets ReportCurrentStatusRequest.
  switch (descriptor.operationCode) {
    case zr24_driver::OperationCode::kOpenShift: root = "OpenShiftRequest"; break;
    case zr24_driver::OperationCode::kCloseShift: root = "CloseShiftRequest"; break;
    case zr24_driver::OperationCode::kPrintXReport: root = "PrintXReportRequest"; break;
    default: root = "ReportCurrentStatusRequest"; break;
  }
  return dispatchInto(descriptor,
                      inputParametersRequest(root, id, input.value, static_cast<InputFields>(fields)),
                      out);
}

bool AddInFacade::openShift(std::u16string_view deviceId, std::u16string_view inputParameters,
                            std::u16string* out) {
  // Codes here: 1040 for a missing marker, 1031 for a missing buffer and 1041 for a parse failure.
  return shiftLikeOperation(ops::kOpenShift, deviceId, inputParameters, out, 1040, 1031, 1041,
                            u"OpenShift", static_cast<int>(InputFields::kShift));
}

bool AddInFacade::closeShift(std::u16string_view deviceId, std::u16string_view inputParameters,
                             std::u16string* out) {
  return shiftLikeOperation(ops::kCloseShift, deviceId, inputParameters, out, 1041, 1032, 1041,
                            u"CloseShift", static_cast<int>(InputFields::kShift));
}

bool AddInFacade::reportCurrentStatusOfSettlements(std::u16string_view deviceId,
                                                   std::u16string_view inputParameters,
                                                   std::u16string* out) {
  return shiftLikeOperation(ops::kReportCurrentStatusOfSettlements, deviceId, inputParameters,
                            out, 1057, 1058, 1057, u"ReportCurrentStatusOfSettlements",
                            static_cast<int>(InputFields::kSettlements));
}

bool AddInFacade::printXReport(std::u16string_view deviceId, std::u16string_view inputParameters) {
  // An outCode of 0 lets out be null, because the X report returns no document.
  return shiftLikeOperation(ops::kPrintXReport, deviceId, inputParameters, nullptr, 1055, 0, 1055,
                            u"PrintXReport", static_cast<int>(InputFields::kCashier));
}

bool AddInFacade::cashInOutcome(std::u16string_view deviceId, std::u16string_view inputParameters,
                                double amount) {
  // Unlike the shift operations, marker and parse failures share code 1054, and there is no output
  // buffer.
  if (!hasInputMarker(inputParameters)) {
    setLastError(1054, u"CashInOutcome: InputParameters должен быть XML с корнем <InputParameters>",
                 u"CashInOutcome: InputParameters must be XML with root <InputParameters>");
    return false;
  }
  const auto input = zr24_contracts::xml::parseInputParameters(toUtf8(inputParameters));
  if (!input.ok) {
    setLastError(1054, u"CashInOutcome: ошибка разбора InputParameters",
                 u"CashInOutcome: failed to parse InputParameters");
    return false;
  }
  // The amount is not checked here.
  return dispatch(ops::kCashInOutcome, cashInOutcomeRequest(toUtf8(deviceId), amount, input.value));
}

bool AddInFacade::printCheckCopy(std::u16string_view deviceId, std::u16string_view checkNumber) {
  // Only emptiness is checked; the number text is passed on as given.
  if (checkNumber.empty()) {
    setLastError(1059, u"PrintCheckCopy: номер чека не указан",
                 u"PrintCheckCopy: check number is not provided");
    return false;
  }
  return dispatch(ops::kPrintCheckCopy,
                  printCheckCopyRequest(toUtf8(deviceId), toUtf8(checkNumber)));
}

bool AddInFacade::operationFn(std::u16string_view deviceId, int operationType,
                              std::u16string_view parametersFiscal) {
  // operationType is not checked here. The fiscal XML only has to be non-empty and is passed on
  // without being parsed.
  if (parametersFiscal.empty()) {
    setLastError(1065, u"OperationFN: не передан XML ParametersFiscal",
                 u"OperationFN: ParametersFiscal XML is not provided");
    return false;
  }
  return dispatch(ops::kOperationFn, operationFnRequest(toUtf8(deviceId), operationType,
                                                        toUtf8(parametersFiscal)));
}

bool AddInFacade::printTextDocument(std::u16string_view deviceId, std::u16string_view document) {
  if (document.empty()) {
    setLastError(1056, u"PrintTextDocument: InputParameters пустой",
                 u"PrintTextDocument: InputParameters is empty");
    return false;
  }
  // Lines are collected in document order and sent as one request.
  std::vector<TextDocumentLine> lines;
  // Any std::exception thrown by conversion or parsing becomes error 1056 instead of escaping to
  // the caller.
  try {
    const std::string text = toUtf8(document);
    pugi::xml_document loaded;
    if (!loaded.load_string(text.c_str())) {
      setLastError(1056, u"PrintTextDocument: InputParameters должен быть корректным XML",
                   u"PrintTextDocument: InputParameters must be a valid XML");
      return false;
    }
    const pugi::xml_node top = loaded.document_element();
    pugi::xml_node positions;
    // Accepted layouts are Document/Positions, InputParameters/Document/Positions, and
    // InputParameters/Positions as a fallback. Any other root ends in 1066.
    if (std::string(top.name()) == "Document") {
      positions = top.child("Positions");
    } else if (std::string(top.name()) == "InputParameters") {
      positions = top.child("Document").child("Positions");
      if (!positions) positions = top.child("Positions");
    }
    if (!positions) {
      setLastError(1066, u"PrintTextDocument: не найден узел Document/Positions",
                   u"PrintTextDocument: Document/Positions node is not found");
      return false;
    }
    // Only TextString and Barcode children count; other elements are skipped without error.
    for (pugi::xml_node child : positions.children()) {
      const std::string name = child.name();
      if (name == "TextString") {
        const pugi::xml_attribute textAttribute = child.attribute("Text");
        // A TextString without a Text attribute is skipped, but an empty Text attribute is still
        // kept as a line.
        if (textAttribute) lines.push_back({"TextString", {}, textAttribute.value()});
      } else if (name == "Barcode") {
        const std::string type = child.attribute("Type").value();
        const std::string value = child.attribute("ValueBase64").value();
        // A barcode missing its type or value is skipped silently, whereas an unknown type fails
        // the whole document.
        if (type.empty() || value.empty()) continue;
        std::string code;
        if (!zr24_driver::mapBarcodeTypeToZr24Code(type, &code)) {
          setLastError(1068, u"PrintTextDocument: неподдерживаемый тип штрих-кода в Barcode/@Type",
                       u"PrintTextDocument: unsupported barcode type in Barcode/@Type");
          return false;
        }
        // The value stays Base64; it is not decoded here.
        lines.push_back({"Barcode", code, value});
      }
    }
  } catch (const std::exception&) {
    setLastError(1056, u"PrintTextDocument: ошибка разбора InputParameters",
                 u"PrintTextDocument: failed to parse InputParameters");
    return false;
  }
  // A document whose Positions yield no usable line is refused rather than sent empty.
  if (lines.empty()) {
    setLastError(1066, u"PrintTextDocument: не найдены строки Positions (TextString/Barcode)",
                 u"PrintTextDocument: no Positions lines found (TextString/Barcode)");
    return false;
  }
  return dispatch(ops::kPrintTextDocument, printTextDocumentRequest(toUtf8(deviceId), lines));
}

bool AddInFacade::openSessionRegistrationKm(std::u16string_view deviceId) {
  return dispatch(ops::kOpenSessionRegistrationKm,
                  deviceOnlyRequest("OpenSessionRegistrationKmRequest", toUtf8(deviceId)));
}

bool AddInFacade::closeSessionRegistrationKm(std::u16string_view deviceId) {
  return dispatch(ops::kCloseSessionRegistrationKm,
                  deviceOnlyRequest("CloseSessionRegistrationKmRequest", toUtf8(deviceId)));
}

bool AddInFacade::requestKm(std::u16string_view deviceId, std::u16string_view requestKm,
                            std::u16string* out) {
  if (out == nullptr) {
    setLastError(1077, u"RequestKM: OUT-параметр не передан",
                 u"RequestKM: OUT parameter is not provided");
    return false;
  }
  if (requestKm.empty()) {
    setLastError(1078, u"RequestKM: входной XML пустой", u"RequestKM: input XML is empty");
    return false;
  }
  const std::string text = toUtf8(requestKm);
  const std::string id = toUtf8(deviceId);
  pugi::xml_document loaded;
  // A parse failure is not an error here: the text is still wrapped, with an empty node as the
  // child content.
  const bool loads = static_cast<bool>(loaded.load_string(text.c_str()));
  // A ready-made request goes out as 1C wrote it, with its own deviceId.
  if (loads && std::string(loaded.document_element().name()) == "RequestKmRequest") {
    return dispatchInto(ops::kRequestKm, text, out);
  }
  const pugi::xml_node top = loads ? loaded.document_element() : pugi::xml_node();
  // std::nullopt supplies no value for the flag that check requests fill from electronically.
  return dispatchInto(ops::kRequestKm, requestWithChild("RequestKmRequest", id, std::nullopt, top),
                      out);
}

bool AddInFacade::getProcessingKmResult(std::u16string_view deviceId, std::u16string* out,
                                        int* requestStatus) {
  if (out == nullptr || requestStatus == nullptr) {
    setLastError(1079, u"GetProcessingKMResult: OUT-параметры не переданы",
                 u"GetProcessingKMResult: OUT parameters are not provided");
    return false;
  }
  // Calls the handler directly instead of dispatch because the request status comes in result.aux,
  // which dispatch does not return.
  zr24_driver::OperationExecutionResult result = operationHandler_.execute(
      ops::kGetProcessingKmResult,
      deviceOnlyRequest("GetProcessingKMResultRequest", toUtf8(deviceId)));
  // Recorded whether or not the call succeeded; both outputs are written only on success.
  setLastErrorFromOperation(result);
  if (!result.ok) return false;
  *out = fromUtf8(result.output);
  *requestStatus = result.aux;
  return true;
}

bool AddInFacade::confirmKm(std::u16string_view deviceId, std::u16string_view guid,
                            int confirmationType) {
  // Only emptiness of the GUID is checked; confirmationType is passed on unchecked.
  if (guid.empty()) {
    setLastError(1081, u"ConfirmKM: GUID не передан", u"ConfirmKM: GUID is not provided");
    return false;
  }
  return dispatch(ops::kConfirmKm,
                  confirmKmRequest(toUtf8(deviceId), toUtf8(guid), confirmationType));
}

bool AddInFacade::disconnectEquipment(std::u16string_view request) {
  // The request is forwarded verbatim, and the result is logged on success and on failure alike.
  const bool ok = dispatch(ops::kDisconnectEquipment, toUtf8(request));
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "disconnectEquipment",
                         std::string("ok=") + (ok ? "true" : "false"));
  return ok;
}

bool AddInFacade::checkOperation(bool correction, std::u16string_view deviceId,
                                 bool electronically, std::u16string_view checkPackage,
                                 std::u16string* out) {
  // Checks and corrections share this path and differ in their error codes: 1071, 1072 and 1073
  // for a check, 1074, 1075 and 1076 for a correction.
  const std::u16string_view method = correction ? u"ProcessCorrectionCheck" : u"ProcessCheck";
  if (out == nullptr) {
    setLastError(correction ? 1074 : 1071, concat(method, u": OutputParameters OUT не передан"),
                 concat(method, u": OutputParameters OUT is not provided"));
    return false;
  }
  if (checkPackage.empty()) {
    setLastError(correction ? 1075 : 1072, concat(method, u": CheckPackage пустой"),
                 concat(method, u": CheckPackage is empty"));
    return false;
  }
  std::u16string errorRu;
  std::u16string errorEn;
  // Comes back empty, with errorRu and errorEn set, when the package is unreadable or has no
  // CheckPackage.
  const std::string request = buildFormingCheckRequestXml(
      toUtf8(deviceId), toUtf8(checkPackage), electronically, correction, &errorRu, &errorEn);
  if (request.empty()) {
    setLastError(correction ? 1076 : 1073, errorRu, errorEn);
    return false;
  }
  return dispatchInto(correction ? ops::kProcessCorrectionCheck : ops::kProcessCheck, request, out);
}

bool AddInFacade::processCheck(std::u16string_view deviceId, bool electronically,
                               std::u16string_view checkPackage, std::u16string* out) {
  // The flag chooses the error codes, the request root and the operation descriptor.
  return checkOperation(false, deviceId, electronically, checkPackage, out);
}

bool AddInFacade::processCorrectionCheck(std::u16string_view deviceId, bool electronically,
                                         std::u16string_view checkPackage, std::u16string* out) {
  return checkOperation(true, deviceId, electronically, checkPackage, out);
}

}  // namespace zr24_addin
