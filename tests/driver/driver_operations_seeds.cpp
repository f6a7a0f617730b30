// Writes the seed inputs of the driver-operations fuzz target from real sessions with the
// register emulator: each scenario connects the driver over loopback TCP, runs its
// operations through the dispatcher, and the emulator's replies to each operation become
// that step's records (see fuzz/driver_operations_cases.h for the layout). Prints one line
// per step, so that a seed that no longer reaches its document shows.
//   zr24_driver_operations_seeds <folder>      (fuzz/corpus/driver_operations)
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contracts/device_request_dto.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/device_model.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fuzz/driver_operations_cases.h"
#include "logging/logger.h"

namespace {

namespace ops = zr24_driver::operations;
using zr24_emulator::DeviceState;

// One operation in a scenario: the dispatcher descriptor it runs and the index of the request
// text, among that operation's fuzz cases, it is given.
struct Step {
  const zr24_driver::OperationDescriptor* descriptor;
  int request = 0;
};

// prepare is applied to the emulator's state before the driver connects, so every step of the
// scenario runs against that prepared register.
struct Scenario {
  std::string name;
  std::function<void(DeviceState&)> prepare;
  std::vector<Step> steps;
};

// Ready to sell, with cash in the drawer, the print width and the register data filled.
void readyToSell(DeviceState& state) {
  zr24_emulator::prepareRegisterForChecks(state, zr24_emulator::FfdProfile::kFfd12, true);
  state.model.cashInDrawer = 1000;
  state.firmwareVersion = "665.4.42";
  state.settings[{7, 0}] = "0";
  state.registerData.informationReplies[18] = {"48"};
  state.settings[{30, 0}] = zr24_emulator::toCp866("ООО Ромашка");
  state.settings[{30, 1}] = "";
  state.settings[{30, 2}] = zr24_emulator::toCp866("г. Москва");
  state.settings[{30, 3}] = zr24_emulator::toCp866("ул. Ленина, 1");
  state.settings[{85, 0}] = zr24_emulator::toCp866("Зал №2");
  state.settings[{70, 0}] = zr24_emulator::toCp866("А-17");
  state.settings[{81, 0}] = zr24_emulator::toCp866("ООО Оператор");
  state.settings[{71, 0}] = "7704211201";
  state.settings[{83, 0}] = "www.nalog.gov.ru";
  state.settings[{82, 0}] = "kassa@example.ru";
  state.registerData.inn = "7707083893";
  state.registerData.registrationNumber = "0000000001012345";
  state.registerData.fnSerialNumber = "9999078900012345";
  state.registerData.fnDateTime = "150324";
  state.model.fnDocumentNumber = 41;
}

// Each helper changes the model on top of the previous one and then calls syncStatusWords so the
// status the emulator reports follows the changed model.
void shiftClosed(DeviceState& state) {
  readyToSell(state);
  state.model.shiftOpen = false;
  zr24_emulator::syncStatusWords(state);
}

void fnNotRegistered(DeviceState& state) {
  shiftClosed(state);
  state.model.fnPhase = zr24_emulator::FnPhase::kNotRegistered;
  zr24_emulator::syncStatusWords(state);
}

// Built once on first call; a step without an explicit request uses request 0, and main runs every
// scenario once in each mode.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> kScenarios = {
      {"status", readyToSell, {{&ops::kGetCurrentStatus}}},
      {"data_status", readyToSell, {{&ops::kGetDataKkt, 0}}},
      {"data_all", readyToSell, {{&ops::kGetDataKkt, 1}}},
      {"open_shift", shiftClosed, {{&ops::kOpenShift, 0}}},
      {"open_shift_sync", shiftClosed, {{&ops::kOpenShift, 1}}},
      {"close_shift", readyToSell, {{&ops::kCloseShift, 0}}},
      {"close_shift_electronic", readyToSell, {{&ops::kCloseShift, 1}}},
      {"cash_in", readyToSell, {{&ops::kCashInOutcome, 0}}},
      {"cash_out", readyToSell, {{&ops::kCashInOutcome, 1}}},
      {"check", readyToSell, {{&ops::kProcessCheck, 0}}},
      {"check_marked", readyToSell, {{&ops::kProcessCheck, 1}}},
      {"check_twice", readyToSell, {{&ops::kProcessCheck, 0}, {&ops::kProcessCheck, 0}}},
      {"correction", readyToSell, {{&ops::kProcessCorrectionCheck, 0}}},
      {"fn_registration", fnNotRegistered, {{&ops::kOperationFn, 0}}},
      {"fn_close", shiftClosed, {{&ops::kOperationFn, 1}}},
      {"settlements_report", readyToSell, {{&ops::kReportCurrentStatusOfSettlements}}},
      {"x_report", readyToSell, {{&ops::kPrintXReport}}},
      {"check_copy", readyToSell, {{&ops::kPrintCheckCopy}}},
      {"text_document", readyToSell, {{&ops::kPrintTextDocument, 0}}},
      {"text_document_qr", readyToSell, {{&ops::kPrintTextDocument, 1}}},
      {"line_length", readyToSell, {{&ops::kGetLineLength}}},
      {"equipment_test", readyToSell, {{&ops::kEquipmentTest}}},
      {"cash_drawer", readyToSell, {{&ops::kOpenCashDrawer}}},
      {"marking_confirm",
       readyToSell,
       {{&ops::kOpenSessionRegistrationKm},
        {&ops::kRequestKm, 0},
        {&ops::kGetProcessingKmResult},
        {&ops::kConfirmKm}}},
      {"marking_check",
       readyToSell,
       {{&ops::kOpenSessionRegistrationKm},
        {&ops::kRequestKm, 0},
        {&ops::kConfirmKm},
        {&ops::kProcessCheck, 1}}},
      {"marking_no_wait",
       readyToSell,
       {{&ops::kOpenSessionRegistrationKm},
        {&ops::kRequestKm, 1},
        {&ops::kCloseSessionRegistrationKm}}},
      {"day",
       shiftClosed,
       {{&ops::kOpenShift, 0},
        {&ops::kCashInOutcome, 0},
        {&ops::kProcessCheck, 0},
        {&ops::kCloseShift, 0}}},
  };
  return kScenarios;
}

// The replies' code and data as records; the two separators cannot be carried, and no
// register sends them.
std::string recordsOf(const std::vector<zr24_emulator::RecordedReply>& replies) {
  std::string records;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (i > 0) records += zr24_fuzz::kRecordSeparator;
    std::string record = replies[i].errorCode + replies[i].data;
    for (char& c : record) {
      if (c == zr24_fuzz::kRecordSeparator || c == zr24_fuzz::kStepSeparator) c = '?';
    }
    records += record;
  }
  return records;
}

// One scenario in one mode: the seed, or an empty text when the emulator could not start.
std::string runScenario(const Scenario& scenario, unsigned flags) {
  zr24_emulator::RegisterEmulator emulator;
  std::string error;
  emulator.setRegisterId(zr24_fuzz::kRegisterId);
  if (!emulator.startTcp(&error)) {
    std::fprintf(stderr, "emulator: %s\n", error.c_str());
    return {};
  }
  emulator.withState(scenario.prepare);
  // A null factory selects the default transports, so the seed comes from the same TCP path the
  // driver uses outside tests.
  zr24_driver::DriverCore core(nullptr);
  const zr24_driver::OperationHandler handler(&core);
  zr24_contracts::dto::ConnectEquipmentRequestDto connect;
  connect.deviceId = "seed";
  connect.address = "127.0.0.1";
  connect.port = emulator.port();
  connect.timeoutMs = 1500;
  connect.retryCount = 1;
  // The flags byte carries packet mode, clock sync and, in the two bits from kReceiptTapeModeShift
  // up, the receipt-tape mode; for example the packet mode flags in main give mode 1.
  connect.usePacketMode = (flags & zr24_fuzz::kFlagPacketMode) != 0;
  connect.syncDateTimeEnabled = (flags & zr24_fuzz::kFlagSyncDateTime) != 0;
  connect.printDocOnReceiptPaper = static_cast<int>(flags >> zr24_fuzz::kReceiptTapeModeShift) & 3;
  const zr24_driver::OperationResult connected = core.connectEquipment(connect);
  if (!connected.ok) {
    std::fprintf(stderr, "%s: connect failed: %s\n", scenario.name.c_str(),
                 connected.message.c_str());
    return {};
  }

  // Seed header: the flags as one byte, then the current time as four bytes, most significant
  // first, so a clock of 0x01020304 adds bytes 01 02 03 04.
  std::string seed(1, static_cast<char>(flags));
  const auto clock = static_cast<std::uint32_t>(std::time(nullptr));
  for (int shift = 24; shift >= 0; shift -= 8) seed += static_cast<char>((clock >> shift) & 0xFF);
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    // The step is stored by its position in the fuzz target's operation table; at() throws if the
    // index is outside it.
    const int index = zr24_fuzz::operationIndex(*step.descriptor);
    const zr24_fuzz::OperationCase& operation =
        zr24_fuzz::operationCases().at(static_cast<std::size_t>(index));
    // Records are cleared before each step so that only this step's replies become its records.
    emulator.clearRecords();
    const zr24_driver::OperationExecutionResult result = handler.execute(
        *step.descriptor, zr24_fuzz::requestText(operation, static_cast<std::size_t>(step.request)));
    const std::vector<zr24_emulator::RecordedReply> replies = emulator.replies();
    std::printf("  %-24s flags %u step %zu %-34s %s, %zu replies%s%s\n", scenario.name.c_str(),
                flags, i + 1, std::string(step.descriptor->name).c_str(),
                result.ok ? "ok" : "FAILED", replies.size(), result.ok ? "" : ": ",
                result.message.substr(0, 120).c_str());
    // Step layout: a separator before every step but the first, then the operation index byte, the
    // request byte and the reply records.
    if (i > 0) seed += zr24_fuzz::kStepSeparator;
    seed += static_cast<char>(index);
    seed += static_cast<char>(step.request);
    seed += recordsOf(replies);
  }
  return seed;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 at the first scenario that cannot start, connect or be
// written; files written before that stay in the folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  zr24_logging::Logger::instance().setDriverLogLevel(0);
  const std::filesystem::path folder(argv[1]);
  // Creates the folder and any missing parents, and does nothing when it already exists.
  std::filesystem::create_directories(folder);
  // By command and in packet mode; the clock kept in step in the first.
  const std::pair<const char*, unsigned> modes[] = {
      {"command", zr24_fuzz::kFlagSyncDateTime},
      {"packet", zr24_fuzz::kFlagPacketMode | (1u << zr24_fuzz::kReceiptTapeModeShift)},
  };
  int written = 0;
  for (const Scenario& scenario : scenarios()) {
    for (const auto& [mode, flags] : modes) {
      const std::string seed = runScenario(scenario, flags);
      if (seed.empty()) return 1;
      // One file per scenario and mode, for example "check_twice_packet", written in binary
      // because the seed holds raw bytes.
      std::ofstream out(folder / (scenario.name + "_" + mode), std::ios::binary);
      out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
      // The stream check after write catches a failed open or write, which would otherwise leave a
      // short or missing seed without notice.
      if (!out) return 1;
      ++written;
    }
  }
  std::printf("%d seeds written to %s\n", written, folder.string().c_str());
  return 0;
}
