// The fault matrix of a 20-position sale: command by command, and in packet mode with the
// replies at once and held until an awaited command. A clean run gives the frames of the
// check; then, on a fresh register each time, one fault is played at each frame in turn
// (reply lost after the command ran, silence, garbage, the connection dropped, a device
// error) and the checks the register holds are compared with the driver's answer. Printed as
// a table:
//   S  success, the check registered once        F  failure, nothing registered
//   2x registered twice   FS success, nothing registered   FF failure for a registered check
//   MB "may have been registered" while the register could be reached
//   OP a document left open without the session's abandoned mark     H  the call hung
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/check_forming.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/check_test_support.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/fault_matrix_support.h"

namespace zr24_driver {
namespace {

using zr24_emulator::FfdProfile;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using zr24_fault_matrix::Fault;
using zr24_fault_matrix::Frame;
using zr24_fault_matrix::kHang;
using EmulatorState = zr24_emulator::DeviceState;

constexpr int kPositions = 20;

struct Config {
  const char* name;
  bool packetMode;
  ReplyTiming timing;
};

const Config kConfigs[] = {
    {"by command", false, ReplyTiming::kImmediate},
    {"packet/now", true, ReplyTiming::kImmediate},
    {"packet/held", true, ReplyTiming::kHeldUntilAwaited},
};

struct CheckRun {
  bool ok = false;
  std::string message;
  std::size_t registered = 0;
  bool documentOpen = false;
  bool abandoned = false;
  std::chrono::milliseconds took{0};
  std::vector<Frame> frames;  // what the register received during the check
};

// One check on a fresh register and a fresh driver, with `fault` (if any) on the
// occurrence-th frame of its command.
CheckRun runCheck(const Config& config, const Frame* target, const Fault* fault) {
  CheckRun run;
  RegisterEmulator emulator;
  std::string error;
  EXPECT_TRUE(emulator.startTcp(&error)) << error;
  emulator.setReplyTiming(config.timing);
  emulator.withState([](EmulatorState& state) {
    zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
  });
  DriverCore core(nullptr);
  OperationHandler handler(&core);
  auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
  request.usePacketMode = config.packetMode;
  request.timeoutMs = 150;
  const OperationResult connected = core.connectEquipment(request);
  EXPECT_TRUE(connected.ok) << connected.message;
  emulator.clearRecords();
  if (target != nullptr && fault != nullptr) {
    zr24_fault_matrix::playFault(emulator, *target, *fault);
  }
  const auto started = std::chrono::steady_clock::now();
  const OperationExecutionResult result = handler.execute(
      operations::kProcessCheck,
      zr24_check_test::checkRequest(connected.value, zr24_check_test::saleOf(kPositions)));
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  run.ok = result.ok;
  run.message = result.message;
  const EmulatorState state = emulator.stateSnapshot();
  run.registered = state.checks.journal.size();
  run.documentOpen = state.model.document.has_value();
  if (std::optional<DeviceSession> session = core.getSession(connected.value)) {
    run.abandoned = session->documentAbandoned;
  }
  run.frames = zr24_fault_matrix::framesReceived(emulator);
  return run;
}

// The cell of one run, and whether it breaks a rule.
std::string verdict(const CheckRun& run, bool* violation) {
  *violation = true;
  if (run.took > kHang) return "H";
  if (run.registered > 1) return "2x";
  if (run.ok && run.registered == 0) return "FS";
  if (!run.ok && run.message.find(kCheckMayBeRegisteredText) != std::string::npos) return "MB";
  if (!run.ok && run.registered == 1) return "FF";
  if (run.documentOpen && !run.abandoned) return "OP";
  *violation = false;
  return run.ok ? "S" : "F";
}

// One column of the matrix per test (a configuration and a fault), so that each stays within
// the per-test time limit also under the sanitizers; every test prints its column.
class CheckFaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CheckFaultMatrix, NoCheckDoubledNoFalseSuccessNoFalseFailure) {
  const Config& config = kConfigs[std::get<0>(GetParam())];
  const Fault& fault =
      zr24_fault_matrix::faults()[static_cast<std::size_t>(std::get<1>(GetParam()))];
  zr24_fault_matrix::playColumn(
      config.name, fault, [&config](const Frame* target, const Fault* played) {
        const CheckRun check = runCheck(config, target, played);
        zr24_fault_matrix::Run run;
        run.cell = verdict(check, &run.violation);
        run.message = check.message;
        run.frames = check.frames;
        return run;
      });
}

std::string columnName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const kConfigNames[] = {"ByCommand", "PacketNow", "PacketHeld"};
  return std::string(kConfigNames[std::get<0>(info.param)]) +
         zr24_fault_matrix::faults()[static_cast<std::size_t>(std::get<1>(info.param))].column;
}

INSTANTIATE_TEST_SUITE_P(Columns, CheckFaultMatrix,
                         ::testing::Combine(::testing::Range(0, 3),
                                            ::testing::Range(0, zr24_fault_matrix::kFaultCount)),
                         columnName);

}  // namespace
}  // namespace zr24_driver
