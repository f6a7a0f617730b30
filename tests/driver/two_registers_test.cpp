// Two add-in objects in one process, each with its own driver core and register, called from
// two threads, as in a server process with several sessions: what one register's link goes
// through (a connect, a failed packet-mode check) leaves the other's packet ids and owed
// replies alone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/emulator_commands.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/check_test_support.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_emulator::FaultRule;
using zr24_emulator::FfdProfile;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using EmulatorState = zr24_emulator::DeviceState;

constexpr std::uint8_t kCmdStatus = 0x00;
using zr24_check_test::kCmdCancel;
using zr24_check_test::kCmdClose;
using zr24_check_test::kCmdPosition;

// One add-in object's driver with its own register, ready to sell in packet mode.
struct Register {
  explicit Register(const std::string& registerId) { emulator.setRegisterId(registerId); }

  void start() {
    std::string error;
    ASSERT_TRUE(emulator.startTcp(&error)) << error;
    emulator.setReplyTiming(ReplyTiming::kHeldUntilAwaited);
    emulator.withState([](EmulatorState& state) {
      zr24_emulator::prepareRegisterForChecks(state, FfdProfile::kFfd12, false);
    });
  }

  OperationResult connect(int timeoutMs) {
    auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
    request.usePacketMode = true;
    request.timeoutMs = timeoutMs;
    const OperationResult connected = core.connectEquipment(request);
    if (connected.ok) deviceId = connected.value;
    return connected;
  }

  OperationExecutionResult sell(int positions) {
    return handler.execute(
        operations::kProcessCheck,
        zr24_check_test::checkRequest(deviceId, zr24_check_test::saleOf(positions)));
  }

  std::size_t registered() const { return emulator.stateSnapshot().checks.journal.size(); }

  RegisterEmulator emulator;
  DriverCore core{nullptr};
  OperationHandler handler{&core};
  std::string deviceId;
};

// Register A's packet-mode check is held at its confirmation read, its position refusal still
// unread on its link, while register B connects and fails a packet-mode check of its own on
// another thread. B's connect and B's failure must not forget A's owed replies: A finds the
// refusal, cancels its check and says so; neither register keeps a check.
TEST(TwoRegisters, OneRegistersConnectAndFailureLeaveTheOthersOwedRepliesAlone) {
  Register a("ZR24EMU00000000000A1");
  Register b("ZR24EMU00000000000B2");
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(b.start());
  // A waits for its confirmation read as long as the test needs; B's time-out is short.
  const OperationResult aConnected = a.connect(30000);
  ASSERT_TRUE(aConnected.ok) << aConnected.message;

  // A's register holds the confirmation read (the only status read while its document is
  // open) until B is done; the held replies of the positions go out only after it.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool gated = false;  // the emulator's lock guards it
  zr24_emulator::CommandTable base;
  zr24_emulator::registerBaseCommands(base);
  const zr24_emulator::Handler status = *base.find(kCmdStatus);
  a.emulator.setCommandHandler(
      kCmdStatus, [&, status](const zr24_emulator::Request& request, EmulatorState& state) {
        if (state.model.document.has_value() && !gated) {
          gated = true;
          entered.set_value();
          released.wait();
        }
        return status(request, state);
      });
  a.emulator.addFault(FaultRule::on(kCmdPosition).nth(2).deviceError("03"));
  b.emulator.addFault(FaultRule::on(kCmdPosition).nth(1).deviceError("03"));

  OperationExecutionResult aResult;
  std::thread aThread([&] { aResult = a.sell(4); });
  const bool held = entered.get_future().wait_for(std::chrono::seconds(30)) ==
                    std::future_status::ready;
  OperationResult bConnected;
  OperationExecutionResult bResult;
  if (held) {
    std::thread bThread([&] {
      bConnected = b.connect(1500);
      if (bConnected.ok) bResult = b.sell(2);
    });
    bThread.join();
  }
  release.set_value();
  aThread.join();
  ASSERT_TRUE(held) << "A's confirmation read never came";

  ASSERT_TRUE(bConnected.ok) << bConnected.message;
  EXPECT_FALSE(bResult.ok);
  EXPECT_EQ(0U, b.registered());

  EXPECT_FALSE(aResult.ok) << "a check without its refused position was reported registered";
  EXPECT_NE(std::string::npos, aResult.message.find("0x42")) << aResult.message;
  EXPECT_EQ(0U, a.registered());
  EXPECT_EQ(0, a.emulator.timesReceived(kCmdClose));
  EXPECT_EQ(1, a.emulator.timesReceived(kCmdCancel));

  // Both links go on: the next check on each is registered once.
  const OperationExecutionResult aNext = a.sell(1);
  EXPECT_TRUE(aNext.ok) << aNext.message;
  const OperationExecutionResult bNext = b.sell(1);
  EXPECT_TRUE(bNext.ok) << bNext.message;
  EXPECT_EQ(1U, a.registered());
  EXPECT_EQ(1U, b.registered());
}

}  // namespace
}  // namespace zr24_driver
