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
#include <cstdio>
#include <functional>
#include <map>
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

namespace zr24_driver {
namespace {

using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::FfdProfile;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyCorruption;
using zr24_emulator::ReplyTiming;
using EmulatorState = zr24_emulator::DeviceState;

constexpr int kPositions = 20;
constexpr auto kHang = std::chrono::seconds(15);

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

struct Fault {
  const char* name;
  std::function<void(FaultRule&)> apply;
};

const std::vector<Fault>& faults() {
  static const std::vector<Fault> kFaults = {
      {"lost", [](FaultRule& r) { r.silent(); }},
      {"silence", [](FaultRule& r) { r.notExecuted().silent(); }},
      {"garbage", [](FaultRule& r) { r.corrupt(ReplyCorruption::kBadChecksum); }},
      {"drop", [](FaultRule& r) { r.connectionFault(ConnectionFault::kCloseAfterRequest); }},
      {"error", [](FaultRule& r) { r.deviceError("01"); }},
  };
  return kFaults;
}

struct Frame {
  int command = 0;
  std::string sub;  // first field, for reading the table
  int occurrence = 0;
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
    FaultRule rule = FaultRule::on(static_cast<std::uint8_t>(target->command));
    rule.nth(target->occurrence);
    fault->apply(rule);
    emulator.addFault(rule);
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
  std::map<int, int> seen;
  for (const auto& r : emulator.requests()) {
    Frame frame;
    frame.command = r.command;
    frame.sub = r.fields.empty() ? std::string() : r.fields[0];
    frame.occurrence = ++seen[r.command];
    run.frames.push_back(frame);
  }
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

std::string frameName(const Frame& frame) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X", frame.command);
  std::string name = text;
  if (frame.command == 0x02 || frame.command == 0x78 || frame.command == 0x11 ||
      frame.command == 0x12) {
    name += "/" + frame.sub;
  }
  return name;
}

// One column of the matrix per test (a configuration and a fault), so that each stays within
// the per-test time limit also under the sanitizers; every test prints its column.
class CheckFaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CheckFaultMatrix, NoCheckDoubledNoFalseSuccessNoFalseFailure) {
  const Config& config = kConfigs[std::get<0>(GetParam())];
  const Fault& fault = faults()[static_cast<std::size_t>(std::get<1>(GetParam()))];
  const CheckRun clean = runCheck(config, nullptr, nullptr);
  ASSERT_TRUE(clean.ok) << clean.message;
  ASSERT_EQ(1u, clean.registered);
  std::vector<std::string> violations;
  std::printf("\n== %s, fault %s: %zu frames\n%-4s %-10s %s\n", config.name, fault.name,
              clean.frames.size(), "#", "frame", "result");
  for (std::size_t i = 0; i < clean.frames.size(); ++i) {
    const Frame& frame = clean.frames[i];
    const CheckRun run = runCheck(config, &frame, &fault);
    bool violation = false;
    const std::string cell = verdict(run, &violation);
    std::printf("%-4zu %-10s %s\n", i + 1, frameName(frame).c_str(), cell.c_str());
    if (violation) {
      violations.push_back(std::string(config.name) + " frame " + std::to_string(i + 1) + " " +
                           frameName(frame) + " " + fault.name + ": " + cell + " (" +
                           run.message + ")");
    }
  }
  std::fflush(stdout);
  for (const std::string& v : violations) ADD_FAILURE() << v;
}

std::string columnName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const kConfigNames[] = {"ByCommand", "PacketNow", "PacketHeld"};
  static const char* const kFaultNames[] = {"Lost", "Silence", "Garbage", "Drop", "Error"};
  return std::string(kConfigNames[std::get<0>(info.param)]) + kFaultNames[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Columns, CheckFaultMatrix,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 5)),
                         columnName);

}  // namespace
}  // namespace zr24_driver
