// The operations the driver-operations fuzz target runs, each with a few valid requests, and
// the layout of its input; shared with the program that writes its seeds from real sessions
// with the register emulator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operation_handler.h"

namespace zr24_fuzz {

// The register's identifier, and so the DeviceID every request names.
inline constexpr char kRegisterId[] = "FZ24000000000001";
// The input: a flags byte, the PC's clock (kClockBytes, seconds since the epoch, big-endian),
// then steps split by kStepSeparator; a step is the operation's index, the request's index
// and the replies split by kRecordSeparator.
inline constexpr char kStepSeparator = '\x1E';
// A different byte from kStepSeparator, so the two splits cannot be confused.
inline constexpr char kRecordSeparator = '\x1F';
inline constexpr std::size_t kMaxSteps = 4;
// Four bytes, most significant first: 00 00 01 00 is 256 seconds after the epoch.
inline constexpr std::size_t kClockBytes = 4;
// The flags byte holds separate bit fields. For example, 0x1B sets packet mode (bit 0), date-time
// sync (bit 1), tape mode (0x1B >> 2) & 3 = 2 and retries (bit 4). Bits 5–7 carry no flag here.
inline constexpr unsigned kFlagPacketMode = 0x01;
inline constexpr unsigned kFlagSyncDateTime = 0x02;
inline constexpr unsigned kReceiptTapeModeShift = 2;  // two bits: the receipt-tape mode
inline constexpr unsigned kFlagRetries = 0x10;        // three attempts a command, else one

// An operation, the requests it is run with ("{ID}" stands for the DeviceID) and what its
// success stands for.
struct OperationCase {
  // Never null in the table below, since operationIndex dereferences it for every case. Cases are
  // told apart by the descriptor's operationCode, so two cases with one code would make the later
  // one unreachable.
  const zr24_driver::OperationDescriptor* descriptor;
  // Must never be empty, because requestText takes the request index modulo this size. Each case
  // below has one or two requests.
  std::vector<std::string_view> requests;
  // Commands that are the operation's document: their last refusal forbids success.
  std::vector<int> documentCommands;
  // The operation opens a document (0x30 or 0x58): every refusal within it forbids success.
  bool opensDocument;
};

// A function-local static, built once on first call with initialisation the language makes
// thread-safe. Its order is the index space for the input's operation index and for
// operationIndex. Reordering, inserting or removing cases therefore changes which operation
// existing seeds run.
inline const std::vector<OperationCase>& operationCases() {
  // Twenty cases. Four of them (cash in/out, check, correction check and text document) open a
  // document. Six list document commands instead, and none does both. Some requests vary only in
  // one attribute, such as dataKey "Status" against "Anything", so a run covers both branches.
  static const std::vector<OperationCase> kCases = {
      {&zr24_driver::operations::kGetCurrentStatus,
       {"<GetCurrentStatusRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
      {&zr24_driver::operations::kGetDataKkt,
       {"<GetDataKKTRequest version=\"1.0\" deviceId=\"{ID}\" dataKey=\"Status\"/>",
        "<GetDataKKTRequest version=\"1.0\" deviceId=\"{ID}\" dataKey=\"Anything\"/>"},
       {},
       false},
      {&zr24_driver::operations::kOpenShift,
       {"<OpenShiftRequest version=\"1.0\" deviceId=\"{ID}\" cashierName=\"Петров\" "
        "CashierINN=\"123456789047\" saleAddress=\"a\" saleLocation=\"l\" "
        "electronically=\"false\"/>",
        "<OpenShiftRequest version=\"1.0\" deviceId=\"{ID}\" cashierName=\"Петров\" "
        "electronically=\"true\" timeSynchronization=\"true\"/>"},
       {0x23},
       false},
      {&zr24_driver::operations::kCloseShift,
       {"<CloseShiftRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"Кассир\" "
        "CashierINN=\"123456789047\"/>",
        "<CloseShiftRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"Кассир\" "
        "electronically=\"true\"/>"},
       {0x21},
       false},
      {&zr24_driver::operations::kCashInOutcome,
       {"<CashInOutcomeRequest version=\"1.0\" deviceId=\"{ID}\" amount=\"100.50\" "
        "isCashIn=\"true\" cashierName=\"Кассир\" electronically=\"false\"/>",
        "<CashInOutcomeRequest version=\"1.0\" deviceId=\"{ID}\" amount=\"-20\" "
        "isCashIn=\"false\" cashierName=\"Кассир\" electronically=\"true\"/>"},
       {},
       true},
      {&zr24_driver::operations::kProcessCheck,
       {"<ProcessCheckRequest version=\"1.0\" deviceId=\"{ID}\" electronically=\"false\">"
        "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" "
        "CashierName=\"Иванов\" CashierINN=\"123456789047\"/><Positions>"
        "<FiscalString Name=\"Хлеб\" Quantity=\"2\" PriceWithDiscount=\"25.5\" "
        "AmountWithDiscount=\"51\" VATRate=\"20\"/><TextString Text=\"Спасибо\"/>"
        "<FiscalString Name=\"Соль\" Quantity=\"1\" PriceWithDiscount=\"9\" "
        "AmountWithDiscount=\"9\" VATRate=\"none\"/></Positions>"
        "<Payments Cash=\"50\" ElectronicPayment=\"10\"/></CheckPackage></ProcessCheckRequest>",
        "<ProcessCheckRequest version=\"1.0\" deviceId=\"{ID}\" electronically=\"true\">"
        "<CheckPackage><Parameters OperationType=\"2\" TaxationSystem=\"1\" "
        "CashierName=\"Иванов\" CustomerEmail=\"a@b.ru\"/><Positions>"
        "<FiscalString Name=\"Молоко\" Quantity=\"1\" PriceWithDiscount=\"80\" "
        "AmountWithDiscount=\"80\" VATRate=\"10\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\"/>"
        "<Barcode BarcodeType=\"QR\" Barcode=\"aGVsbG8=\"/></Positions>"
        "<Payments Cash=\"0\" ElectronicPayment=\"80\"/></CheckPackage></ProcessCheckRequest>"},
       {},
       true},
      {&zr24_driver::operations::kProcessCorrectionCheck,
       {"<ProcessCorrectionCheckRequest version=\"1.0\" deviceId=\"{ID}\" "
        "electronically=\"false\"><CheckPackage><Parameters OperationType=\"1\" "
        "TaxationSystem=\"0\" CashierName=\"К\"><CorrectionData Type=\"1\" "
        "Date=\"2026-12-01\" Number=\"П-1\" Description=\"d\"/></Parameters><Positions>"
        "<FiscalString Name=\"x\" Quantity=\"1\" PriceWithDiscount=\"1\" "
        "AmountWithDiscount=\"1\" VATRate=\"none\"/></Positions><Payments Cash=\"1\"/>"
        "</CheckPackage></ProcessCorrectionCheckRequest>"},
       {},
       true},
      {&zr24_driver::operations::kOperationFn,
       {"<OperationFnRequest version=\"1.0\" deviceId=\"{ID}\" operationType=\"1\">"
        "<ParametersFiscal KKTNumber=\"1234567890054948\" INN=\"1234567894\" "
        "TaxationSystems=\"0,3\" CompanyName=\"ООО Ромашка\" SaleAddress=\"г. Москва\" "
        "SaleLocation=\"Зал\" OFDCompany=\"ООО Оператор\" OFDCompanyINN=\"7704211201\" "
        "SenderEmail=\"kassa@example.ru\" CashierName=\"Петрова А.А.\" "
        "CashierINN=\"123456789047\" IsOnline=\"true\" AgentTypes=\"0\" IsMarking=\"true\"/>"
        "</OperationFnRequest>",
        "<OperationFnRequest version=\"1.0\" deviceId=\"{ID}\" operationType=\"3\">"
        "<ParametersFiscal CashierName=\"Петрова А.А.\" CashierINN=\"123456789047\"/>"
        "</OperationFnRequest>"},
       {0x60, 0x71},
       false},
      {&zr24_driver::operations::kReportCurrentStatusOfSettlements,
       {"<ReportCurrentStatusRequest version=\"1.0\" deviceId=\"{ID}\" saleAddress=\"a\" "
        "saleLocation=\"b\"/>"},
       {0x59},
       false},
      {&zr24_driver::operations::kPrintXReport,
       {"<PrintXReportRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"К\" "
        "cashierInn=\"123456789047\"/>"},
       {0x20},
       false},
      {&zr24_driver::operations::kPrintCheckCopy,
       {"<PrintCheckCopyRequest version=\"1.0\" deviceId=\"{ID}\" checkNumber=\"15\"/>"},
       {0x99},
       false},
      {&zr24_driver::operations::kPrintTextDocument,
       {"<PrintTextDocumentRequest version=\"1.0\" deviceId=\"{ID}\">"
        "<Line type=\"TextString\" data=\"Привет, это длинная строка текстового документа, которая "
        "не помещается в одну строку ленты\"/>"
        "<Line type=\"Barcode\" barcodeType=\"EAN-13\" data=\"NDYwMTIzNDU2Nzg5Mw==\"/>"
        "<Line type=\"TextString\" data=\"\"/></PrintTextDocumentRequest>",
        "<PrintTextDocumentRequest version=\"1.0\" deviceId=\"{ID}\">"
        "<Line type=\"Barcode\" barcodeType=\"QR\" data=\"aGVsbG8=\"/>"
        "<Line type=\"TextString\" data=\"a&#13;&#10;b\"/></PrintTextDocumentRequest>"},
       {},
       true},
      {&zr24_driver::operations::kGetLineLength,
       {"<GetLineLengthRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
      {&zr24_driver::operations::kOpenSessionRegistrationKm,
       {"<OpenSessionRegistrationKmRequest deviceId=\"{ID}\"/>"},
       {},
       false},
      {&zr24_driver::operations::kRequestKm,
       {"<RequestKmRequest version=\"1.0\" deviceId=\"{ID}\"><RequestKM GUID=\"g1\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\" PlannedStatus=\"1\" Quantity=\"1\" "
        "MeasureOfQuantity=\"0\" WaitForResult=\"true\" NotSendToServer=\"false\"/>"
        "</RequestKmRequest>",
        "<RequestKmRequest version=\"1.0\" deviceId=\"{ID}\"><RequestKM GUID=\"g2\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjI=\" PlannedStatus=\"2\" Quantity=\"0.5\" "
        "MeasureOfQuantity=\"0\" WaitForResult=\"false\" NotSendToServer=\"true\">"
        "<FractionalQuantity Numerator=\"1\" Denominator=\"2\"/></RequestKM>"
        "</RequestKmRequest>"},
       {},
       false},
      {&zr24_driver::operations::kGetProcessingKmResult,
       {"<GetProcessingKMResultRequest version=\"1.0\" deviceId=\"{ID}\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\"/>"},
       {},
       false},
      {&zr24_driver::operations::kConfirmKm,
       {"<ConfirmKmRequest version=\"1.0\" deviceId=\"{ID}\" GUID=\"g1\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\" ConfirmationType=\"0\"/>"},
       {},
       false},
      {&zr24_driver::operations::kCloseSessionRegistrationKm,
       {"<CloseSessionRegistrationKmRequest deviceId=\"{ID}\"/>"},
       {},
       false},
      {&zr24_driver::operations::kEquipmentTest,
       {"<EquipmentTestRequest version=\"1.0\" deviceId=\"{ID}\" fullTest=\"true\"/>"},
       {},
       false},
      {&zr24_driver::operations::kOpenCashDrawer,
       {"<OpenCashDrawerRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
  };
  // The reference stays valid for the whole program, since the vector is a function-local static.
  return kCases;
}

// The index of an operation in operationCases(); -1 when it is not there.
inline int operationIndex(const zr24_driver::OperationDescriptor& descriptor) {
  // Matching on operationCode rather than the descriptor's address means a copy of a descriptor
  // still finds its case. For example, kOpenShift gives 2.
  const std::vector<OperationCase>& cases = operationCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].descriptor->operationCode == descriptor.operationCode) return static_cast<int>(i);
  }
  // Returned for any operation the table has no case for, so callers must test it before indexing.
  return -1;
}

// The request text: "{ID}" replaced by the register's identifier.
inline std::string requestText(const OperationCase& operation, std::size_t index) {
  // Any request index is accepted: with two requests, index 5 picks request 1.
  std::string text(operation.requests[index % operation.requests.size()]);
  const std::string_view placeholder = "{ID}";
  // Only the first "{ID}" is replaced; each request in the table has exactly one.
  const std::size_t at = text.find(placeholder);
  // The identifier has 16 characters against the placeholder's 4, so the text grows by 12 bytes.
  if (at != std::string::npos) text.replace(at, placeholder.size(), kRegisterId);
  return text;
}

}  // namespace zr24_fuzz
