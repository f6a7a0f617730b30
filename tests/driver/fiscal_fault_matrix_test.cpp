// The fault matrix of the other operations that change the register: cash-in and cash-out,
// opening and closing the shift, the settlements report, registration, re-registration and
// closing of the fiscal storage, and (for the connection dropped and a device error only)
// the non-fiscal text document, by command and in packet mode. For each, a clean run on a
// fresh register gives the frames of the operation; then one fault is played at each frame in
// turn, on a fresh register each time, and what the register holds (its documents, shift,
// cash, fiscal storage) is compared with the driver's answer. After every run a status
// request must work. Printed as a table:
//   S  success, done once               F  failure, nothing done
//   2x done twice   FS success, nothing done   FF failure for what was done
//   MB "may have been done" while the register could be reached
//   OP a cash document left open without the session's abandoned mark
//   NR the session not ready afterwards (the status request failed)   H  the call hung
//   $  the drawer moved by other than the registered cash documents
//   SH the shift not in the state the count of opens and closes gives
//   and, shown beside S or F without breaking a rule, for text documents: 2L a line printed
//   twice (sent again after the link fell, as the commands outside fiscal documents are),
//   part a document printed without the line the register refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/device_model.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/check_test_support.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/fault_matrix_support.h"

namespace zr24_driver {
namespace {

using zr24_check_test::element;
using zr24_emulator::FfdProfile;
using zr24_emulator::FnPhase;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using zr24_fault_matrix::Fault;
using zr24_fault_matrix::Frame;
using EmulatorState = zr24_emulator::DeviceState;

// The session's time-out, and the most any wait is allowed (the shift and document commands
// ask for 10 s and more; the probe transport cuts those waits to this).
constexpr int kWaitMs = 150;
constexpr double kCashInAmount = 150.5;
constexpr double kCashOutAmount = 100;
constexpr double kDrawer = 1000;
constexpr const char* kCashier = "Иванов И.И.";

// ---- The operations ----

// What the rest of the register's state says beside the count of effects.
struct Remark {
  std::string text;        // empty: nothing to say
  bool violation = true;   // the state breaks a rule; else the text is only shown in the cell
};

struct Operation {
  const char* name;    // in the printed table
  const char* column;  // in the test's name
  const OperationDescriptor* descriptor;
  std::string (*request)(const std::string& deviceId);
  void (*prepare)(EmulatorState&);
  // How many times the operation took effect between the two states of the register.
  int (*effects)(const EmulatorState& before, const EmulatorState& after);
  Remark (*remark)(const EmulatorState& before, const EmulatorState& after, int effects);
  bool fiscal;  // a non-fiscal document may stay open after a failure until the next resolution
};

std::string deviceRequest(const char* root, const std::string& deviceId,
                          zr24_check_test::Attributes attributes = {}) {
  attributes.insert(attributes.begin(), {{"version", "1.0"}, {"deviceId", deviceId}});
  return element(root, attributes);
}

void readyToSell(EmulatorState& state) {
  zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
  state.model.cashInDrawer = kDrawer;
}

void shiftClosed(EmulatorState& state) {
  readyToSell(state);
  state.model.shiftOpen = false;
}

void fnNotRegistered(EmulatorState& state) {
  shiftClosed(state);
  state.model.fnPhase = FnPhase::kNotRegistered;
}

Remark agrees(const EmulatorState&, const EmulatorState&, int) { return {}; }

int cashDocuments(const EmulatorState& state) {
  int count = 0;
  for (const auto& closed : state.model.closedDocuments) count += closed.document.isCashInOut();
  return count;
}

int cashEffects(const EmulatorState& before, const EmulatorState& after) {
  return cashDocuments(after) - cashDocuments(before);
}

// "$": the drawer moved by other than the registered cash documents.
Remark drawerFollows(const EmulatorState& before, const EmulatorState& after, int effects,
                     double signedAmount) {
  const double expected = before.model.cashInDrawer + effects * signedAmount;
  if (std::fabs(after.model.cashInDrawer - expected) < 0.005) return {};
  return {"$"};
}

// "SH": the shift is not in the state that the count of opens or closes gives.
Remark shiftFollows(const EmulatorState& before, const EmulatorState& after, int effects) {
  const bool expectedOpen = effects > 0 ? !before.model.shiftOpen : before.model.shiftOpen;
  if (after.model.shiftOpen == expectedOpen) return {};
  return {"SH"};
}

// Two text lines and a barcode.
constexpr int kTextCommands = 3;

// The text documents printed since `from`, and how many of them hold fewer or more lines than
// the request gave.
struct TextPrints {
  int whole = 0;
  int partial = 0;
  int repeated = 0;
};

TextPrints textPrints(const EmulatorState& before, const EmulatorState& after) {
  TextPrints prints;
  const auto& closed = after.model.closedDocuments;
  for (std::size_t i = before.model.closedDocuments.size(); i < closed.size(); ++i) {
    const auto& document = closed[i].document;
    if (!document.isTextDocument()) continue;
    const int lines = document.textLines + document.barcodes;
    if (lines < kTextCommands) ++prints.partial;
    if (lines >= kTextCommands) ++prints.whole;
    if (lines > kTextCommands) ++prints.repeated;
  }
  return prints;
}

std::string textRequest(const std::string& deviceId) {
  const std::string lines =
      element("Line", {{"type", "TextString"}, {"data", "Строка первая"}}) +
      element("Line", {{"type", "Barcode"}, {"barcodeType", "EAN-13"},
                       {"data", "NDYwMTIzNDU2Nzg5Mw=="}}) +
      element("Line", {{"type", "TextString"}, {"data", "Строка вторая"}});
  return element("PrintTextDocumentRequest", {{"version", "1.0"}, {"deviceId", deviceId}}, lines);
}

// Only a document with every line counts as printed. Shown, and no fault of the driver: "2L"
// a line printed twice (a line command is sent again after the link failed, as every command
// outside a fiscal document is), "part" a document printed without a line the register
// refused, which the driver answers as failed.
Remark textLines(const EmulatorState& before, const EmulatorState& after, int) {
  const TextPrints prints = textPrints(before, after);
  if (prints.repeated > 0) return {"2L", false};
  if (prints.partial > 0) return {"part", false};
  return {};
}

// 1C's ParametersFiscal for the emulated register (serial 0000000000000001).
std::string fnRequest(const std::string& deviceId, int operationType) {
  const std::string parameters = element(
      "ParametersFiscal", {{"KKTNumber", "1234567890054948"},
                           {"INN", "1234567894"},
                           {"TaxationSystems", "0,3"},
                           {"CompanyName", "ООО Ромашка"},
                           {"SaleAddress", "г. Москва, ул. Ленина, 1"},
                           {"SaleLocation", "Торговый зал"},
                           {"OFDCompany", "ООО Оператор"},
                           {"OFDCompanyINN", "7704211201"},
                           {"CashierName", kCashier},
                           {"IsOnline", "true"},
                           {"IsOffline", "false"}});
  return element("OperationFnRequest",
                 {{"version", "1.0"},
                  {"deviceId", deviceId},
                  {"operationType", std::to_string(operationType)}},
                 parameters);
}

int registrations(const EmulatorState& before, const EmulatorState& after) {
  return static_cast<int>(after.fnStorage.registrations.size() -
                          before.fnStorage.registrations.size());
}

// The cash documents first: the new-object columns below take the first two.
const Operation kOperations[] = {
    {"cash-in", "CashIn", &operations::kCashInOutcome,
     [](const std::string& id) {
       return deviceRequest("CashInOutcomeRequest", id,
                            {{"amount", zr24_check_test::number(kCashInAmount)},
                             {"cashierName", kCashier}});
     },
     readyToSell, cashEffects,
     [](const EmulatorState& b, const EmulatorState& a, int n) {
       return drawerFollows(b, a, n, kCashInAmount);
     },
     true},
    {"cash-out", "CashOut", &operations::kCashInOutcome,
     [](const std::string& id) {
       return deviceRequest("CashInOutcomeRequest", id,
                            {{"amount", zr24_check_test::number(-kCashOutAmount)},
                             {"cashierName", kCashier}});
     },
     readyToSell, cashEffects,
     [](const EmulatorState& b, const EmulatorState& a, int n) {
       return drawerFollows(b, a, n, -kCashOutAmount);
     },
     true},
    {"open shift", "OpenShift", &operations::kOpenShift,
     [](const std::string& id) {
       return deviceRequest("OpenShiftRequest", id, {{"cashierName", kCashier}});
     },
     shiftClosed,
     [](const EmulatorState& b, const EmulatorState& a) {
       return a.model.shiftNumber - b.model.shiftNumber;
     },
     shiftFollows, true},
    {"close shift", "CloseShift", &operations::kCloseShift,
     [](const std::string& id) {
       return deviceRequest("CloseShiftRequest", id, {{"cashierName", kCashier}});
     },
     readyToSell,
     // Nothing else of the operation makes a fiscal-storage document.
     [](const EmulatorState& b, const EmulatorState& a) {
       return a.model.fnDocumentNumber - b.model.fnDocumentNumber;
     },
     shiftFollows, true},
    {"settlements report", "Report", &operations::kReportCurrentStatusOfSettlements,
     [](const std::string& id) {
       return deviceRequest("ReportCurrentStatusRequest", id, {{"cashierName", kCashier}});
     },
     readyToSell,
     [](const EmulatorState& b, const EmulatorState& a) {
       return a.model.settlementReports - b.model.settlementReports;
     },
     agrees, true},
    {"FN registration", "FnRegistration", &operations::kOperationFn,
     [](const std::string& id) { return fnRequest(id, 1); }, fnNotRegistered, registrations,
     agrees, true},
    {"FN re-registration", "FnReregistration", &operations::kOperationFn,
     [](const std::string& id) { return fnRequest(id, 2); }, shiftClosed, registrations, agrees,
     true},
    {"FN closing", "FnClosing", &operations::kOperationFn,
     [](const std::string& id) { return fnRequest(id, 3); }, shiftClosed,
     [](const EmulatorState& b, const EmulatorState& a) {
       return static_cast<int>(a.fnStorage.closings.size() - b.fnStorage.closings.size());
     },
     agrees, true},
};

const Operation kTextDocument{"text document", "TextDocument", &operations::kPrintTextDocument,
                              textRequest, readyToSell,
                              [](const EmulatorState& b, const EmulatorState& a) {
                                return textPrints(b, a).whole;
                              },
                              textLines, false};

// ---- One run ----

struct Config {
  const char* name;
  const char* column;
  bool packetMode;
  ReplyTiming timing;
};

const Config kByCommand{"by command", "ByCommand", false, ReplyTiming::kImmediate};
const Config kTextConfigs[] = {
    kByCommand,
    {"packet/now", "PacketNow", true, ReplyTiming::kImmediate},
    {"packet/held", "PacketHeld", true, ReplyTiming::kHeldUntilAwaited},
};

// What comes after the faulty operation: nothing but the status request, or
// DisconnectEquipment, ConnectEquipment and the same operation again, with the register
// answering again, or the same from a new add-in object (a new 1C process: the first object
// destroyed without DisconnectEquipment, its abandoned-document marks in the folder they share).
enum class FollowUp { kNone, kReconnectAndAgain, kNewObjectAndAgain };

struct Outcome {
  bool ok = false;
  std::string message;
  zr24_transport::FailureKind failureKind = zr24_transport::FailureKind::kNone;
  std::chrono::milliseconds took{0};
  int effects = 0;
  Remark remark;
  bool documentOpen = false;
  bool abandoned = false;
  bool readyAfterwards = false;
  std::vector<Frame> frames;
  // The same operation after the reconnect.
  bool secondOk = false;
  std::string secondMessage;
  int secondEffects = 0;
};

// The operation on a fresh register and a fresh driver, with `fault` (if any) on the
// target frame; then a status request, which must work.
Outcome runOperation(const Operation& op, const Config& config, const Frame* target,
                     const Fault* fault, FollowUp followUp = FollowUp::kNone) {
  Outcome outcome;
  RegisterEmulator emulator;
  std::string error;
  EXPECT_TRUE(emulator.startTcp(&error)) << error;
  emulator.setReplyTiming(config.timing);
  emulator.withState([&op](EmulatorState& state) {
    op.prepare(state);
    zr24_emulator::syncStatusWords(state);
  });
  auto log = std::make_shared<zr24_driver_test::TransportLog>();
  log->overrideCapMs = kWaitMs;
  std::optional<zr24_test::TempFolder> marks;
  std::optional<std::filesystem::path> markFolder;
  if (followUp == FollowUp::kNewObjectAndAgain) markFolder = marks.emplace("zr24-marks").path();
  auto newCore = [&] {
    return std::make_unique<DriverCore>(
        std::make_shared<zr24_driver_test::ProbeTransportFactory>(log), markFolder);
  };
  std::unique_ptr<DriverCore> owner = newCore();
  auto handler = std::make_unique<OperationHandler>(owner.get());
  auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
  request.usePacketMode = config.packetMode;
  request.timeoutMs = kWaitMs;
  const OperationResult connected =
      zr24_fault_matrix::connectPatiently([&] { return owner->connectEquipment(request); });
  EXPECT_TRUE(connected.ok) << connected.message;
  const std::string& deviceId = connected.value;

  const EmulatorState before = emulator.stateSnapshot();
  emulator.clearRecords();
  if (target != nullptr && fault != nullptr) {
    zr24_fault_matrix::playFault(emulator, *target, *fault);
  }
  const auto started = std::chrono::steady_clock::now();
  const OperationExecutionResult result = handler->execute(*op.descriptor, op.request(deviceId));
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  outcome.ok = result.ok;
  outcome.message = result.message;
  outcome.failureKind = result.failureKind;
  outcome.frames = zr24_fault_matrix::framesReceived(emulator);
  const EmulatorState after = emulator.stateSnapshot();
  outcome.effects = op.effects(before, after);
  outcome.remark = op.remark(before, after, outcome.effects);
  outcome.documentOpen = after.model.document.has_value();
  if (std::optional<DeviceSession> session = owner->getSession(deviceId)) {
    outcome.abandoned = session->documentAbandoned;
  }

  // A fault the operation never reached must not fall on the status request.
  emulator.clearFaults();
  if (followUp != FollowUp::kNone) {
    emulator.setMute(false);
    if (followUp == FollowUp::kReconnectAndAgain) {
      const OperationResult gone = owner->disconnectEquipment({deviceId});
      EXPECT_TRUE(gone.ok) << gone.message;
    } else {
      handler.reset();
      owner = newCore();
      handler = std::make_unique<OperationHandler>(owner.get());
    }
    const OperationResult back =
        zr24_fault_matrix::connectPatiently([&] { return owner->connectEquipment(request); });
    EXPECT_TRUE(back.ok) << back.message;
    const EmulatorState beforeSecond = emulator.stateSnapshot();
    const OperationExecutionResult second =
        handler->execute(*op.descriptor, op.request(deviceId));
    outcome.secondOk = second.ok;
    outcome.secondMessage = second.message;
    outcome.secondEffects = op.effects(beforeSecond, emulator.stateSnapshot());
  }
  const OperationExecutionResult status = handler->execute(
      operations::kGetCurrentStatus, deviceRequest("GetCurrentStatusRequest", deviceId));
  const std::optional<DeviceSession> session = owner->getSession(deviceId);
  outcome.readyAfterwards = status.ok && session && session->state == DeviceState::kReady;
  return outcome;
}

// The failure says the register may have carried the operation out.
bool mayHaveBeenDone(const Outcome& run) {
  return run.failureKind == zr24_transport::FailureKind::kOutcomeUnknown;
}

// The cell of one run, and whether it breaks a rule.
std::string verdict(const Operation& op, const Outcome& run, bool* violation) {
  *violation = true;
  if (run.took > zr24_fault_matrix::kHang) return "H";
  if (run.effects > 1) return "2x";
  if (run.ok && run.effects == 0) return "FS";
  if (!run.ok && mayHaveBeenDone(run)) return "MB";
  if (!run.ok && run.effects == 1) return "FF";
  if (run.remark.violation && !run.remark.text.empty()) return run.remark.text;
  if (op.fiscal && run.documentOpen && !run.abandoned) return "OP";
  if (!run.readyAfterwards) return "NR";
  *violation = false;
  return std::string(run.ok ? "S" : "F") + (run.remark.text.empty() ? "" : " " + run.remark.text);
}

// The operation after the reconnect must say exactly whether it took effect, and take
// effect at most once: what the faulty one left open is not carried out by it.
std::string secondVerdict(const Outcome& run, bool* violation) {
  *violation = true;
  if (run.secondEffects > 1) return "2x";
  if (run.secondOk && run.secondEffects == 0) return "FS";
  if (!run.secondOk && run.secondEffects == 1) return "FF";
  *violation = false;
  return run.secondOk ? "S" : "F";
}

void playColumn(const Operation& op, const Config& config, const Fault& fault) {
  zr24_fault_matrix::playColumn(
      std::string(op.name) + ", " + config.name, fault,
      [&op, &config](const Frame* target, const Fault* played) {
        const Outcome outcome = runOperation(op, config, target, played);
        zr24_fault_matrix::Run run;
        run.cell = verdict(op, outcome, &run.violation);
        run.message = outcome.message;
        run.frames = outcome.frames;
        return run;
      });
}

// ---- The columns: one test each, so that each stays short also under the sanitizers ----

using Column = std::tuple<int, int>;

class FiscalFaultMatrix : public ::testing::TestWithParam<Column> {};

TEST_P(FiscalFaultMatrix, NothingDoubledNoFalseSuccessNoFalseFailure) {
  const auto [operation, fault] = GetParam();
  playColumn(kOperations[operation], kByCommand,
             zr24_fault_matrix::faults()[static_cast<std::size_t>(fault)]);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, FiscalFaultMatrix,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kOperations))),
                       ::testing::Range(0, zr24_fault_matrix::kFaultCount)),
    [](const ::testing::TestParamInfo<Column>& info) {
      return std::string(kOperations[std::get<0>(info.param)].column) +
             zr24_fault_matrix::faults()[static_cast<std::size_t>(std::get<1>(info.param))]
                 .column;
    });

// Every operation above, with a link that dies at the frame, its reply lost, or the frame
// refused, and then nothing more answered, so that nothing the driver sends to clean up or to
// read back arrives: a cash document is left to the next status resolution, a shift or report
// command that took effect must be answered as done although the reads after it fail. Then
// DisconnectEquipment, ConnectEquipment and the same operation again, as 1C does after a
// failure on the link, or the same from a new add-in object after 1C restarted, with the
// register answering again. The first cell is judged as above,
// except that "may have been done" is right while the register is silent; the second answer
// must say exactly whether the operation took effect, and it must not carry out what the first
// left behind (a shift opened by the first is not opened again). Printed as "first/second".
const Fault kDyingFaults[] = {
    {"dies", "Dies", [](zr24_emulator::FaultRule& r) { r.silent().thenMute(); }},
    {"refused, dies", "RefusedDies",
     [](zr24_emulator::FaultRule& r) {
       r.deviceError("08", {}, zr24_emulator::toCp866("Конец бумаги")).thenMute();
     }},
};

class FiscalFaultThenReconnect
    : public ::testing::TestWithParam<std::tuple<int, int, FollowUp>> {};

TEST_P(FiscalFaultThenReconnect, TheOperationAgainDoesItselfOnlyAndSaysSo) {
  const auto [operation, faultIndex, followUp] = GetParam();
  const Operation& op = kOperations[operation];
  const Fault& fault = kDyingFaults[faultIndex];
  const FollowUp then = followUp;
  zr24_fault_matrix::playColumn(
      std::string(op.name) + ", by command, then " +
          (then == FollowUp::kReconnectAndAgain ? "reconnected" : "from a new object"),
      fault, [&op, then](const Frame* target, const Fault* played) {
        const Outcome outcome = runOperation(op, kByCommand, target, played, then);
        bool firstViolation = false;
        std::string first = verdict(op, outcome, &firstViolation);
        if (played != nullptr && first == "MB") {
          first = "mb";
          firstViolation = false;
        }
        bool secondViolation = false;
        const std::string second = secondVerdict(outcome, &secondViolation);
        zr24_fault_matrix::Run run;
        // The clean run's cell must read "S"; the operation again may fail for the register's
        // own reasons (a shift already open), so its answer is only held to the effects.
        run.cell = played == nullptr && !firstViolation && !secondViolation && first == "S"
                       ? "S"
                       : first + "/" + second;
        run.violation = firstViolation || secondViolation;
        run.message = outcome.message + " | " + outcome.secondMessage;
        run.frames = outcome.frames;
        return run;
      });
}

std::string followUpColumnName(
    const ::testing::TestParamInfo<std::tuple<int, int, FollowUp>>& info) {
  return std::string(kOperations[std::get<0>(info.param)].column) +
         kDyingFaults[std::get<1>(info.param)].column +
         (std::get<2>(info.param) == FollowUp::kReconnectAndAgain ? "Reconnected" : "NewObject");
}

INSTANTIATE_TEST_SUITE_P(
    Columns, FiscalFaultThenReconnect,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kOperations))),
                       ::testing::Range(0, static_cast<int>(std::size(kDyingFaults))),
                       ::testing::Values(FollowUp::kReconnectAndAgain)),
    followUpColumnName);

// From a new object only the operations that leave a document open, the cash documents: a
// shift or a fiscal-storage operation leaves no document and no mark, so for them a new object
// is a reconnect.
constexpr int kCashDocumentOperations = 2;  // the first two of kOperations

INSTANTIATE_TEST_SUITE_P(
    NewObject, FiscalFaultThenReconnect,
    ::testing::Combine(::testing::Range(0, kCashDocumentOperations),
                       ::testing::Range(0, static_cast<int>(std::size(kDyingFaults))),
                       ::testing::Values(FollowUp::kNewObjectAndAgain)),
    followUpColumnName);

// A text document changes nothing fiscal; only a link that drops and a register that refuses
// are played on it.
class TextDocumentFaultMatrix : public ::testing::TestWithParam<Column> {};

TEST_P(TextDocumentFaultMatrix, PrintedAtMostOnceAndAnsweredAsPrinted) {
  const auto [config, fault] = GetParam();
  playColumn(kTextDocument, kTextConfigs[config],
             zr24_fault_matrix::faults()[static_cast<std::size_t>(fault)]);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, TextDocumentFaultMatrix,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kTextConfigs))),
                       ::testing::Values(zr24_fault_matrix::kDrop, zr24_fault_matrix::kError)),
    [](const ::testing::TestParamInfo<Column>& info) {
      return std::string(kTextConfigs[std::get<0>(info.param)].column) +
             zr24_fault_matrix::faults()[static_cast<std::size_t>(std::get<1>(info.param))]
                 .column;
    });

}  // namespace
}  // namespace zr24_driver
