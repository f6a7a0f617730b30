// The driver's operations through the dispatcher against a hostile register: every reply is
// the fuzzer's. The input is a session setting byte and up to four steps, each an operation
// with one of a few valid requests and the replies its frames get:
//
//   input  = flags, step, 0x1E, step, ...          (flags: bit 0 packet mode, bit 1 clock
//   step   = operation, request, record, 0x1F, ...  sync, bits 2-3 receipt-tape mode)
//   record = ""                 silence: nothing comes, the read fails as on a mute register
//          | "~" bytes          the bytes as they are (garbage, pieces of frames, NAK ...)
//          | code(2) data       a well-formed reply to the frame: its id and command echoed
//
// Records are taken one per request frame; when a step's records run out the register falls
// silent. An ENQ probe is answered with ACK. Seeds come from real sessions with the register
// emulator (tests/fixtures/register_emulator/driver_operations_seeds.cpp).
//
// After every step these must hold: no crash, the session is there, ready and not busy, the
// link's deadline and I/O time-out override are cleared, and no operation answers success
// when the register refused (a well-formed reply with a non-zero code) a command that makes
// the operation's document: the shift, report, fiscal-storage, X-report and copy commands
// themselves, and every command of the document the operation opened last (its open, its
// lines, positions, payments and requisites, its close), unless the same command was sent
// once more and done. A reply that never came settles nothing: the driver may read the
// register's state to learn what happened.
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/device_request_dto.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "driver/transport_factory.h"
#include "fuzz/fuzz_link.h"
#include "fuzz/fuzz_support.h"
#include "logging/logger.h"
#include "protocol/zr24_frame.h"

namespace {

// While an operation runs, sleeps (the marking-code result poll) return at once: the
// fuzzer's register answers without delay, and the run stays fast. Everything else, the
// fuzzer's own threads among them, sleeps as usual.
thread_local bool gSkipSleeps = false;

}  // namespace

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (gSkipSleeps) return 0;
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

namespace {

using zr24_driver::OperationDescriptor;
namespace operations = zr24_driver::operations;

constexpr char kRegisterId[] = "FZ24000000000001";
constexpr char kStepSeparator = '\x1E';
constexpr char kRecordSeparator = '\x1F';
constexpr std::size_t kMaxSteps = 4;
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';

enum class Outcome { kDone, kRefused, kUnknown };

struct SentFrame {
  int command = -1;
  std::string data;
  Outcome outcome = Outcome::kUnknown;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The register's side of the link: while connecting, a register that answers the connect's
// few commands; then each request frame gets the next record of the running step.
class ScriptedRegisterLink final : public zr24_fuzz::InboundLink {
 public:
  void startStep(std::vector<std::string_view> records) {
    records_ = std::move(records);
    next_ = 0;
    frames_.clear();
    connecting_ = false;
  }

  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (bytes.empty()) {
      if (error != nullptr) *error = "fuzz link: empty send";
      return false;
    }
    if (bytes.size() == 1 && bytes.front() == kEnq) {
      inbound_ += kAck;
      return true;
    }
    // A request: STX, password (4), id, command (2), data, ETX, checksum (2). Several may
    // come in one send.
    std::size_t at = 0;
    while ((at = bytes.find(kStx, at)) != std::string_view::npos) {
      const std::size_t etx = bytes.find(kEtx, at);
      if (etx == std::string_view::npos || etx < at + 8) break;
      answer(bytes[at + 5], bytes.substr(at + 6, 2), bytes.substr(at + 8, etx - at - 8));
      at = etx + 1;
    }
    return true;
  }

  void setOperationDeadline(zr24_driver::OperationDeadline deadline) override {
    deadlineActive_ = deadline.active;
  }
  void clearOperationDeadline() override { deadlineActive_ = false; }
  void setIoTimeoutOverrideMs(int timeoutMs) override { override_ = timeoutMs; }
  void clearIoTimeoutOverride() override { override_ = -1; }

  bool deadlineActive() const { return deadlineActive_; }
  int ioOverride() const { return override_; }
  const std::vector<SentFrame>& frames() const { return frames_; }

 private:
  void answer(char id, std::string_view command, std::string_view data) {
    SentFrame frame;
    const int high = hexValue(command[0]);
    const int low = hexValue(command[1]);
    if (high >= 0 && low >= 0) frame.command = high * 16 + low;
    frame.data = std::string(data);
    if (connecting_) {
      // The identifier, the PU parameter mask (table 1, cell 0) read and written.
      if (frame.command == 0xA7) {
        reply(id, command, "00", kRegisterId);
      } else if (frame.command == 0x11) {
        reply(id, command, "00", "1\x1C" "0");
      } else {
        reply(id, command, "00", {});
      }
      return;
    }
    const std::string_view record = next_ < records_.size() ? records_[next_++] : "";
    if (record.empty()) {
      frame.outcome = Outcome::kUnknown;
    } else if (record.front() == '~') {
      inbound_.append(record.substr(1));
      frame.outcome = Outcome::kUnknown;
    } else {
      std::string code(record.substr(0, 2));
      code.resize(2, '0');
      reply(id, command, code, record.size() > 2 ? record.substr(2) : std::string_view());
      const int codeHigh = hexValue(code[0]);
      const int codeLow = hexValue(code[1]);
      if (codeHigh < 0 || codeLow < 0) {
        frame.outcome = Outcome::kUnknown;
      } else {
        frame.outcome = codeHigh == 0 && codeLow == 0 ? Outcome::kDone : Outcome::kRefused;
      }
    }
    frames_.push_back(std::move(frame));
  }

  void reply(char id, std::string_view command, std::string_view code, std::string_view data) {
    std::string body;
    body += id;
    body.append(command);
    body.append(code);
    body.append(data);
    body += kEtx;
    std::uint8_t sum = 0;
    for (const char c : body) sum ^= static_cast<std::uint8_t>(c);
    inbound_ += kStx;
    inbound_ += body;
    inbound_ += zr24_protocol::byteToAsciiHex(sum);
  }

  bool connecting_ = true;
  std::vector<std::string_view> records_;
  std::size_t next_ = 0;
  std::vector<SentFrame> frames_;
  bool deadlineActive_ = false;
  int override_ = -1;
};

// Hands the core the one link of a run.
class ScriptedLinkFactory final : public zr24_driver::ITransportFactory {
 public:
  std::unique_ptr<zr24_transport::ITransport> create(std::string_view) const override {
    auto link = std::make_unique<ScriptedRegisterLink>();
    link_ = link.get();
    return link;
  }
  ScriptedRegisterLink* link() const { return link_; }

 private:
  mutable ScriptedRegisterLink* link_ = nullptr;
};

// An operation, the requests it is run with ("{ID}" stands for the DeviceID) and what its
// success stands for.
struct OperationCase {
  const OperationDescriptor* descriptor;
  std::vector<std::string_view> requests;
  // Commands that are the operation's document: their last refusal forbids success.
  std::vector<int> documentCommands;
  // The operation opens a document (0x30 or 0x58): every refusal within it forbids success.
  bool opensDocument;
};

const std::vector<OperationCase>& operationCases() {
  static const std::vector<OperationCase> kCases = {
      {&operations::kGetCurrentStatus,
       {"<GetCurrentStatusRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
      {&operations::kGetDataKkt,
       {"<GetDataKKTRequest version=\"1.0\" deviceId=\"{ID}\" dataKey=\"Status\"/>",
        "<GetDataKKTRequest version=\"1.0\" deviceId=\"{ID}\" dataKey=\"Anything\"/>"},
       {},
       false},
      {&operations::kOpenShift,
       {"<OpenShiftRequest version=\"1.0\" deviceId=\"{ID}\" cashierName=\"Петров\" "
        "CashierINN=\"123456789047\" saleAddress=\"a\" saleLocation=\"l\" "
        "electronically=\"false\"/>",
        "<OpenShiftRequest version=\"1.0\" deviceId=\"{ID}\" cashierName=\"Петров\" "
        "electronically=\"true\" timeSynchronization=\"true\"/>"},
       {0x23},
       false},
      {&operations::kCloseShift,
       {"<CloseShiftRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"Кассир\" "
        "CashierINN=\"123456789047\"/>",
        "<CloseShiftRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"Кассир\" "
        "electronically=\"true\"/>"},
       {0x21},
       false},
      {&operations::kCashInOutcome,
       {"<CashInOutcomeRequest version=\"1.0\" deviceId=\"{ID}\" amount=\"100.50\" "
        "isCashIn=\"true\" cashierName=\"Кассир\" electronically=\"false\"/>",
        "<CashInOutcomeRequest version=\"1.0\" deviceId=\"{ID}\" amount=\"-20\" "
        "isCashIn=\"false\" cashierName=\"Кассир\" electronically=\"true\"/>"},
       {},
       true},
      {&operations::kProcessCheck,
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
      {&operations::kProcessCorrectionCheck,
       {"<ProcessCorrectionCheckRequest version=\"1.0\" deviceId=\"{ID}\" "
        "electronically=\"false\"><CheckPackage><Parameters OperationType=\"1\" "
        "TaxationSystem=\"0\" CashierName=\"К\"><CorrectionData Type=\"1\" "
        "Date=\"2026-12-01\" Number=\"П-1\" Description=\"d\"/></Parameters><Positions>"
        "<FiscalString Name=\"x\" Quantity=\"1\" PriceWithDiscount=\"1\" "
        "AmountWithDiscount=\"1\" VATRate=\"none\"/></Positions><Payments Cash=\"1\"/>"
        "</CheckPackage></ProcessCorrectionCheckRequest>"},
       {},
       true},
      {&operations::kOperationFn,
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
      {&operations::kReportCurrentStatusOfSettlements,
       {"<ReportCurrentStatusRequest version=\"1.0\" deviceId=\"{ID}\" saleAddress=\"a\" "
        "saleLocation=\"b\"/>"},
       {0x59},
       false},
      {&operations::kPrintXReport,
       {"<PrintXReportRequest version=\"1.0\" deviceId=\"{ID}\" CashierName=\"К\" "
        "cashierInn=\"123456789047\"/>"},
       {0x20},
       false},
      {&operations::kPrintCheckCopy,
       {"<PrintCheckCopyRequest version=\"1.0\" deviceId=\"{ID}\" checkNumber=\"15\"/>"},
       {0x99},
       false},
      {&operations::kPrintTextDocument,
       {"<PrintTextDocumentRequest version=\"1.0\" deviceId=\"{ID}\"><Text>"
        "<Line type=\"TextString\" data=\"Привет\"/>"
        "<Line type=\"Barcode\" barcodeType=\"QR\" data=\"aGVsbG8=\"/></Text>"
        "</PrintTextDocumentRequest>"},
       {},
       true},
      {&operations::kGetLineLength,
       {"<GetLineLengthRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
      {&operations::kOpenSessionRegistrationKm,
       {"<OpenSessionRegistrationKmRequest deviceId=\"{ID}\"/>"},
       {},
       false},
      {&operations::kRequestKm,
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
      {&operations::kGetProcessingKmResult,
       {"<GetProcessingKMResultRequest version=\"1.0\" deviceId=\"{ID}\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\"/>"},
       {},
       false},
      {&operations::kConfirmKm,
       {"<ConfirmKmRequest version=\"1.0\" deviceId=\"{ID}\" GUID=\"g1\" "
        "MarkingCode=\"MDEwNDYwNzQyODc1ODUyMjIxMjE=\" ConfirmationType=\"0\"/>"},
       {},
       false},
      {&operations::kCloseSessionRegistrationKm,
       {"<CloseSessionRegistrationKmRequest deviceId=\"{ID}\"/>"},
       {},
       false},
      {&operations::kEquipmentTest,
       {"<EquipmentTestRequest version=\"1.0\" deviceId=\"{ID}\" fullTest=\"true\"/>"},
       {},
       false},
      {&operations::kOpenCashDrawer,
       {"<OpenCashDrawerRequest version=\"1.0\" deviceId=\"{ID}\"/>"},
       {},
       false},
  };
  return kCases;
}

// The commands that build an open document.
bool isOpening(int command) { return command == 0x30 || command == 0x58; }
bool buildsDocument(int command) {
  switch (command) {
    case 0x24: case 0x30: case 0x31: case 0x40: case 0x41: case 0x42:
    case 0x47: case 0x48: case 0x49: case 0x57: case 0x58:
      return true;
    default:
      return false;
  }
}

// A refusal counts unless the same command with the same data was sent later and done.
bool refusalStands(const std::vector<SentFrame>& frames, std::size_t index) {
  if (frames[index].outcome != Outcome::kRefused) return false;
  for (std::size_t later = index + 1; later < frames.size(); ++later) {
    if (frames[later].command == frames[index].command &&
        frames[later].data == frames[index].data && frames[later].outcome == Outcome::kDone) {
      return false;
    }
  }
  return true;
}

// The refused command that makes a success false, or -1.
int refusedDocumentCommand(const OperationCase& operation, const std::vector<SentFrame>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const int command : operation.documentCommands) {
      if (frames[i].command == command && refusalStands(frames, i)) return command;
    }
  }
  if (!operation.opensDocument) return -1;
  std::optional<std::size_t> opened;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (isOpening(frames[i].command)) opened = i;
  }
  if (!opened) return -1;
  for (std::size_t i = *opened; i < frames.size(); ++i) {
    if (buildsDocument(frames[i].command) && refusalStands(frames, i)) return frames[i].command;
  }
  return -1;
}

std::string withDeviceId(std::string_view request) {
  std::string text(request);
  const std::string_view placeholder = "{ID}";
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), kRegisterId);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

void runSteps(std::uint8_t flags, std::string_view script) {
  auto factory = std::make_shared<ScriptedLinkFactory>();
  zr24_driver::DriverCore core(factory);
  zr24_contracts::dto::ConnectEquipmentRequestDto connect;
  connect.deviceId = "fuzz";
  connect.transportKind = "tcp";
  connect.address = "127.0.0.1";
  connect.port = 1;
  connect.timeoutMs = 1000;
  connect.retryCount = 1;
  connect.usePacketMode = (flags & 0x01) != 0;
  connect.syncDateTimeEnabled = (flags & 0x02) != 0;
  connect.printDocOnReceiptPaper = (flags >> 2) & 0x03;
  const zr24_driver::OperationResult connected = core.connectEquipment(connect);
  ZR24_FUZZ_CHECK(connected.ok && connected.value == kRegisterId);
  ScriptedRegisterLink* link = factory->link();
  ZR24_FUZZ_CHECK(link != nullptr);

  const zr24_driver::OperationHandler handler(&core);
  const std::vector<OperationCase>& cases = operationCases();
  std::size_t steps = 0;
  for (std::string_view step : split(script, kStepSeparator)) {
    if (step.size() < 2 || steps++ == kMaxSteps) break;
    const OperationCase& operation =
        cases[static_cast<std::uint8_t>(step[0]) % cases.size()];
    const std::string request = withDeviceId(
        operation.requests[static_cast<std::uint8_t>(step[1]) % operation.requests.size()]);
    step.remove_prefix(2);
    link->startStep(split(step, kRecordSeparator));

    gSkipSleeps = true;
    const zr24_driver::OperationExecutionResult result =
        handler.execute(*operation.descriptor, request);
    gSkipSleeps = false;

    // The session is there, back to Ready, and the link carries no operation time-outs.
    const std::optional<zr24_driver::DeviceSession> session = core.getSession(kRegisterId);
    ZR24_FUZZ_CHECK(session.has_value());
    ZR24_FUZZ_CHECK(session->state == zr24_driver::DeviceState::kReady);
    ZR24_FUZZ_CHECK(session->operation == zr24_driver::OperationCode::kNone);
    ZR24_FUZZ_CHECK(!link->deadlineActive());
    ZR24_FUZZ_CHECK(link->ioOverride() == -1);
    // A success is never answered for a document the register refused.
    if (result.ok) {
      const int refused = refusedDocumentCommand(operation, link->frames());
      if (refused >= 0) {
        std::fprintf(stderr, "%s answered success, command 0x%02X refused\n",
                     std::string(operation.descriptor->name).c_str(), refused);
      }
      ZR24_FUZZ_CHECK(refused < 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr24_fuzz::useScratchLogDirectory();
  zr24_logging::Logger::instance().setDriverLogLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  runSteps(static_cast<std::uint8_t>(text.front()), text.substr(1));
  return 0;
}
