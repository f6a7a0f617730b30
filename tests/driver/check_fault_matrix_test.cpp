// The fault matrix of a 20-position sale: command by command, and in packet mode with the
// replies at once and held until an awaited command, the last also with a second register
// beside it (its own driver core, connected and sold to on another thread while the check
// runs). A clean run gives the frames of the check; then, on a fresh register each time, one
// fault is played at each frame in turn (reply lost after the command ran, silence, garbage,
// the connection dropped, a device error) and the checks the register holds are compared with
// the driver's answer. Printed as a table:
//   S  success, the check registered once        F  failure, nothing registered
//   2x registered twice   FS success, nothing registered   FF failure for a registered check
//   MB "may have been registered" (the failure's kind: outcome unknown) while the register
//      could be reached
//   OP a document left open without the session's abandoned mark     H  the call hung
//   B  the second register's checks and answers disagree
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "contracts/xml_km_contracts.h"
#include "driver/check_forming.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/check_test_support.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/fault_matrix_support.h"

namespace zr24_driver {
namespace {

using zr24_emulator::FaultRule;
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
  bool beside = false;  // a second register is connected and sold to meanwhile
};

const Config kConfigs[] = {
    {"by command", false, ReplyTiming::kImmediate},
    {"packet/now", true, ReplyTiming::kImmediate},
    {"packet/held", true, ReplyTiming::kHeldUntilAwaited},
    {"packet/held beside B", true, ReplyTiming::kHeldUntilAwaited, true},
};

// The second register: another add-in object's driver core on a thread of its own. Until the
// check under test ends it goes round: connect, a packet-mode sale whose first position is
// refused, a clean sale, disconnect. Its connects and failures must leave the first link's
// packet ids and owed replies alone, and its own answers must match its journal.
class Neighbour {
 public:
  Neighbour() {
    std::string error;
    EXPECT_TRUE(emulator_.startTcp(&error)) << error;
    emulator_.setRegisterId("ZR24EMU00000000000B2");
    emulator_.setReplyTiming(ReplyTiming::kHeldUntilAwaited);
    emulator_.withState([](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
    });
    thread_ = std::thread([this] { goRound(); });
  }
  ~Neighbour() { finish(); }

  // Stops after the round under way; true when every answer matched the register.
  bool finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    const std::size_t registered = emulator_.stateSnapshot().checks.journal.size();
    if (trouble_.empty() && registered != succeeded_) {
      trouble_ = std::to_string(succeeded_) + " answered registered, " +
                 std::to_string(registered) + " registered";
    }
    return trouble_.empty();
  }
  const std::string& trouble() const { return trouble_; }

 private:
  static constexpr int kMaxRounds = 20;

  void goRound() {
    DriverCore core(nullptr);
    OperationHandler handler(&core);
    for (int round = 0; round < kMaxRounds && !stop_ && trouble_.empty(); ++round) {
      auto request = zr24_driver_test::tcpConnectRequest(emulator_.port());
      request.usePacketMode = true;
      const OperationResult connected = core.connectEquipment(request);
      if (!connected.ok) {
        trouble_ = "connect: " + connected.message;
        return;
      }
      emulator_.clearFaults();
      emulator_.addFault(FaultRule::on(0x42).nth(1).deviceError("03"));
      const OperationExecutionResult refused = handler.execute(
          operations::kProcessCheck,
          zr24_check_test::checkRequest(connected.value, zr24_check_test::saleOf(2)));
      if (refused.ok) trouble_ = "a check with a refused position answered registered";
      const OperationExecutionResult clean = handler.execute(
          operations::kProcessCheck,
          zr24_check_test::checkRequest(connected.value, zr24_check_test::saleOf(2)));
      if (clean.ok) {
        ++succeeded_;
      } else if (trouble_.empty()) {
        trouble_ = "a clean check failed: " + clean.message;
      }
      core.disconnectEquipment({connected.value});
    }
  }

  RegisterEmulator emulator_;
  std::atomic<bool> stop_{false};
  std::size_t succeeded_ = 0;  // written by the round thread only, read after the join
  std::string trouble_;        // likewise
  std::thread thread_;
};

struct CheckRun {
  bool ok = false;
  std::string message;
  zr24_transport::FailureKind kind = zr24_transport::FailureKind::kNone;
  std::size_t registered = 0;
  bool documentOpen = false;
  bool abandoned = false;
  std::chrono::milliseconds took{0};
  std::vector<Frame> frames;  // what the register received during the check
  std::string neighbourTrouble;  // the second register's, when there was one
};

// The sale through the driver core (the request read as the dispatcher reads it), so that
// the failure's kind is seen beside the text 1C gets; the two must tell the same.
void sell(DriverCore& core, const std::string& requestXml, CheckRun* run) {
  auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(requestXml);
  ASSERT_TRUE(parsed.ok) << parsed.errorMessage;
  const auto result = core.processCheck(std::move(parsed.value));
  run->ok = result.ok;
  run->message = result.message;
  run->kind = result.failureKind;
  EXPECT_EQ(result.message.find(kCheckMayBeRegisteredText) != std::string::npos,
            result.failureKind == zr24_transport::FailureKind::kOutcomeUnknown)
      << zr24_transport::failureKindName(result.failureKind) << ": " << result.message;
}

// One check on a fresh register and a fresh driver, with `fault` (if any) on the
// occurrence-th frame of its command.
CheckRun runCheck(const Config& config, const Frame* target, const Fault* fault) {
  CheckRun run;
  RegisterEmulator emulator;
  std::string error;
  EXPECT_TRUE(zr24_check_test::startRegisterForChecks(emulator, config.timing, &error)) << error;
  DriverCore core(nullptr);
  auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
  request.usePacketMode = config.packetMode;
  request.timeoutMs = 150;
  const OperationResult connected =
      zr24_fault_matrix::connectPatiently([&] { return core.connectEquipment(request); });
  EXPECT_TRUE(connected.ok) << connected.message;
  emulator.clearRecords();
  if (target != nullptr && fault != nullptr) {
    zr24_fault_matrix::playFault(emulator, *target, *fault);
  }
  std::optional<Neighbour> neighbour;
  if (config.beside) neighbour.emplace();
  const auto started = std::chrono::steady_clock::now();
  sell(core, zr24_check_test::checkRequest(connected.value, zr24_check_test::saleOf(kPositions)),
       &run);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (neighbour && !neighbour->finish()) run.neighbourTrouble = neighbour->trouble();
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
  if (!run.ok && run.kind == zr24_transport::FailureKind::kOutcomeUnknown) return "MB";
  if (!run.ok && run.registered == 1) return "FF";
  if (run.documentOpen && !run.abandoned) return "OP";
  if (!run.neighbourTrouble.empty()) return "B";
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
        run.message = check.neighbourTrouble.empty()
                          ? check.message
                          : check.message + " / B: " + check.neighbourTrouble;
        run.frames = check.frames;
        return run;
      });
}

std::string columnName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const kConfigNames[] = {"ByCommand", "PacketNow", "PacketHeld",
                                             "PacketHeldBesideB"};
  return std::string(kConfigNames[std::get<0>(info.param)]) +
         zr24_fault_matrix::faults()[static_cast<std::size_t>(std::get<1>(info.param))].column;
}

INSTANTIATE_TEST_SUITE_P(Columns, CheckFaultMatrix,
                         ::testing::Combine(::testing::Range(0, 4),
                                            ::testing::Range(0, zr24_fault_matrix::kFaultCount)),
                         columnName);

// ---- What a fault leaves to the next call ----
//
// The same check sold again after the faulty one, as 1C does after a failure: on the same
// connection, or after DisconnectEquipment and ConnectEquipment, or from a new add-in object
// after 1C restarted (the first destroyed without DisconnectEquipment; the two share their
// folder of abandoned-document marks); from the second sale on the
// register answers again. Besides the faults above, the link dies at the frame (its reply
// lost, then nothing more is answered), or the register refuses the frame and then the link
// dies, so that nothing the driver sends to clean up arrives. The first sale's cell is judged
// as above, except that "may have been registered" is right while the register is silent;
// the second sale's answer must say exactly whether it registered a check, and it registers
// at most its own (the first sale's document is never closed by it). Printed as "first/second".

enum class FollowUp { kAgain, kReconnect, kNewObject };

struct ThenFault {
  const char* name;
  const char* column;
  void (*apply)(zr24_emulator::FaultRule&);
  bool registerGoesSilent;
};

const ThenFault kThenFaults[] = {
    {"lost", "Lost", [](zr24_emulator::FaultRule& r) { r.silent(); }, false},
    {"drop", "Drop",
     [](zr24_emulator::FaultRule& r) {
       r.connectionFault(zr24_emulator::ConnectionFault::kCloseAfterRequest);
     },
     false},
    {"error", "Error", [](zr24_emulator::FaultRule& r) { r.deviceError("01"); }, false},
    {"dies", "Dies", [](zr24_emulator::FaultRule& r) { r.silent().thenMute(); }, true},
    {"refused, dies", "RefusedDies",
     [](zr24_emulator::FaultRule& r) {
       r.deviceError("08", {}, zr24_emulator::toCp866("Конец бумаги")).thenMute();
     },
     true},
};

constexpr int kFollowUpPositions = 5;

struct TwoSales {
  CheckRun first;
  bool secondOk = false;
  std::string secondMessage;
  std::size_t registeredBySecond = 0;
  std::chrono::milliseconds secondTook{0};
};

TwoSales runTwoSales(const Config& config, FollowUp followUp, const Frame* target,
                     const ThenFault* fault) {
  TwoSales sales;
  RegisterEmulator emulator;
  std::string error;
  EXPECT_TRUE(zr24_check_test::startRegisterForChecks(emulator, config.timing, &error)) << error;
  std::optional<zr24_test::TempFolder> marks;
  std::optional<std::filesystem::path> markFolder;
  if (followUp == FollowUp::kNewObject) markFolder = marks.emplace("zr24-marks").path();
  auto core = std::make_unique<DriverCore>(nullptr, markFolder);
  auto handler = std::make_unique<OperationHandler>(core.get());
  const std::string connect =
      zr24_check_test::connectRequestXml(emulator.port(), 150, config.packetMode);
  const OperationExecutionResult connected = zr24_fault_matrix::connectPatiently(
      [&] { return handler->execute(operations::kConnectEquipment, connect); });
  EXPECT_TRUE(connected.ok) << connected.message;
  const std::string deviceId = connected.output;
  const std::string sale =
      zr24_check_test::checkRequest(deviceId, zr24_check_test::saleOf(kFollowUpPositions));
  emulator.clearRecords();
  if (target != nullptr && fault != nullptr) {
    zr24_emulator::FaultRule rule = zr24_emulator::FaultRule::on(
        static_cast<std::uint8_t>(target->command));
    rule.nth(target->occurrence);
    fault->apply(rule);
    emulator.addFault(rule);
  }

  CheckRun& run = sales.first;
  auto started = std::chrono::steady_clock::now();
  sell(*core, sale, &run);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  run.frames = zr24_fault_matrix::framesReceived(emulator);
  EmulatorState state = emulator.stateSnapshot();
  run.registered = state.checks.journal.size();
  run.documentOpen = state.model.document.has_value();
  if (std::optional<DeviceSession> session = core->getSession(deviceId)) {
    run.abandoned = session->documentAbandoned;
  }

  emulator.clearFaults();
  emulator.setMute(false);
  started = std::chrono::steady_clock::now();
  if (followUp != FollowUp::kAgain) {
    if (followUp == FollowUp::kReconnect) {
      const std::string disconnect =
          "<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"" + deviceId + "\"/>";
      EXPECT_TRUE(handler->execute(operations::kDisconnectEquipment, disconnect).ok);
    } else {
      handler.reset();
      core = std::make_unique<DriverCore>(nullptr, markFolder);
      handler = std::make_unique<OperationHandler>(core.get());
    }
    const OperationExecutionResult again = zr24_fault_matrix::connectPatiently(
        [&] { return handler->execute(operations::kConnectEquipment, connect); });
    EXPECT_TRUE(again.ok) << again.message;
  }
  const OperationExecutionResult second = handler->execute(operations::kProcessCheck, sale);
  sales.secondTook = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  sales.secondOk = second.ok;
  sales.secondMessage = second.message;
  state = emulator.stateSnapshot();
  sales.registeredBySecond = state.checks.journal.size() - run.registered;
  return sales;
}

std::string secondVerdict(const TwoSales& sales, bool* violation) {
  *violation = true;
  if (sales.secondTook > kHang) return "H";
  if (sales.registeredBySecond > 1) return "2x";
  if (sales.secondOk && sales.registeredBySecond == 0) return "FS";
  if (!sales.secondOk && sales.registeredBySecond == 1) return "FF";
  // The register answers again: the second sale has no reason to fail.
  if (!sales.secondOk) return "F";
  *violation = false;
  return "S";
}

class CheckFaultThenSale
    : public ::testing::TestWithParam<std::tuple<int, int, FollowUp>> {};

TEST_P(CheckFaultThenSale, TheNextSaleRegistersItselfOnlyAndSaysSo) {
  const auto [configIndex, faultIndex, followUp] = GetParam();
  // By command, and packet mode with the replies held until an awaited command.
  const Config& config = kConfigs[configIndex == 0 ? 0 : 2];
  const ThenFault& fault = kThenFaults[faultIndex];
  const FollowUp mode = followUp;
  const std::string title = std::string(config.name) + ", then " +
                            (mode == FollowUp::kAgain       ? "again"
                             : mode == FollowUp::kReconnect ? "reconnected"
                                                            : "from a new object");
  const Fault shown{fault.name, fault.column, nullptr};
  zr24_fault_matrix::playColumn(
      title, shown, [&config, &fault, mode](const Frame* target, const Fault* played) {
        const TwoSales sales = runTwoSales(config, mode, target, played != nullptr ? &fault : nullptr);
        bool firstViolation = false;
        std::string first = verdict(sales.first, &firstViolation);
        if (first == "MB" && fault.registerGoesSilent) {
          first = "mb";
          firstViolation = false;
        }
        bool secondViolation = false;
        const std::string second = secondVerdict(sales, &secondViolation);
        zr24_fault_matrix::Run run;
        // The clean run's cell must read "S".
        run.cell = played == nullptr && !firstViolation && !secondViolation && first == "S" &&
                           second == "S"
                       ? "S"
                       : first + "/" + second;
        run.violation = firstViolation || secondViolation;
        run.message = sales.first.message + " | " + sales.secondMessage;
        run.frames = sales.first.frames;
        return run;
      });
}

std::string followUpColumnName(
    const ::testing::TestParamInfo<std::tuple<int, int, FollowUp>>& info) {
  return std::string(std::get<0>(info.param) == 0 ? "ByCommand" : "PacketHeld") +
         kThenFaults[std::get<1>(info.param)].column +
         (std::get<2>(info.param) == FollowUp::kAgain       ? "Again"
          : std::get<2>(info.param) == FollowUp::kReconnect ? "Reconnected"
                                                            : "NewObject");
}

INSTANTIATE_TEST_SUITE_P(
    Columns, CheckFaultThenSale,
    ::testing::Combine(::testing::Range(0, 2),
                       ::testing::Range(0, static_cast<int>(std::size(kThenFaults))),
                       ::testing::Values(FollowUp::kAgain, FollowUp::kReconnect)),
    followUpColumnName);

// From a new object only the faults after which the register goes silent, the last two: they
// are the ones that leave a document open and marked. After the others the register answers
// the clean-up, nothing is left marked, and a new object is a reconnect.
constexpr int kFirstSilencingFault = 3;

INSTANTIATE_TEST_SUITE_P(
    NewObject, CheckFaultThenSale,
    ::testing::Combine(::testing::Range(0, 2),
                       ::testing::Range(kFirstSilencingFault,
                                        static_cast<int>(std::size(kThenFaults))),
                       ::testing::Values(FollowUp::kNewObject)),
    followUpColumnName);

}  // namespace
}  // namespace zr24_driver
