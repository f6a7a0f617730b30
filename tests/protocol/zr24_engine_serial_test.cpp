// The engine over a pseudo-terminal with the real serial transport, the emulator serving
// the other end: a plain exchange, the link probe, a resend after a lost reply, a device
// error with its additional information, and a refused silent command in packet mode.
#include <gtest/gtest.h>

#include "fixtures/register_emulator/register_emulator.h"
#include "protocol/zr24_kkt_settings.h"
#include "protocol/zr24_protocol.h"
#include "transport/com_transport.h"

namespace zr24_protocol {
namespace {

using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using zr24_emulator::toCp866;

// Options for the awaited commands in these tests: first flag set, second cleared, and the given
// attempt count. The last test passes {false, false, 1} directly to send commands without awaiting
// them.
Zr24ExecOptions awaited(int attempts) { return Zr24ExecOptions{true, false, attempts}; }

class EngineOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto ok = [](const zr24_emulator::Request&, zr24_emulator::DeviceState&) {
      return zr24_emulator::Reply::ok();
    };
    // Commands 0x31, 0x42 and 0x47 get a plain success reply, so the tests that use them only need
    // to add faults for the cases they study.
    for (const std::uint8_t command : {0x31, 0x42, 0x47}) emulator_.setCommandHandler(command, ok);
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs without a pty and
    // a connected transport.
    ASSERT_TRUE(emulator_.startPty(&error_)) << error_;
    ASSERT_TRUE(transport_.connect(emulator_.ptyPath(), 57600, 400, &error_)) << error_;
    // Resetting the packet id sequence makes each test start from the same id, which the first
    // test checks as 0x20.
    resetPacketIdSequence();
  }

  RegisterEmulator emulator_;
  zr24_transport::ComTransport transport_;
  Zr24Protocol protocol_;
  std::string data_;
  std::string error_;
};

// This test sends the ENQ probe first and then one awaited read of the parameters mask. The
// emulator must have seen one ENQ and one request with fields "1" and "0", answered with 144.
TEST_F(EngineOverSerial, ProbesAndExchangesFrames) {
  ASSERT_TRUE(protocol_.sendEnqAndAwaitAck(transport_, &error_)) << error_;
  int mask = 0;
  ASSERT_TRUE(readPuParametersMask(protocol_, transport_, &mask, &error_, awaited(1))) << error_;
  EXPECT_EQ(144, mask);
  const auto requests = emulator_.requests();
  ASSERT_EQ(1U, requests.size());
  EXPECT_EQ(0x20, requests[0].packetId);
  EXPECT_EQ((std::vector<std::string>{"1", "0"}), requests[0].fields);
  EXPECT_EQ(1U, emulator_.counters().enqs);
}

TEST_F(EngineOverSerial, ResendsAfterASilentRegister) {
  // The fault makes the first 0x00 go unanswered. With two attempts the engine resends, and the
  // second copy gets the reply whose fields come back joined by 0x1C.
  emulator_.addFault(FaultRule::on(0x00).silent());
  ASSERT_TRUE(protocol_.executeCommand(transport_, 0x00, {}, &data_, &error_, awaited(2))) << error_;
  EXPECT_EQ(std::string("0\x1C" "2\x1C" "0"), data_);
  EXPECT_EQ(2, emulator_.timesReceived(0x00));

  // With every copy silenced, both attempts time out and the transport's read timeout message is
  // what surfaces.
  emulator_.addFault(FaultRule::on(0x00).every().silent());
  EXPECT_FALSE(protocol_.executeCommand(transport_, 0x00, {}, &data_, &error_, awaited(2)));
  EXPECT_EQ("Serial read timeout", error_);
}

TEST_F(EngineOverSerial, DeviceErrorCarriesTheAdditionalInformation) {
  // The additional information is given in CP866. The engine's message holds the decoded text
  // after the description of code 0x03, and the emulator must see exactly one 0x06 request.
  emulator_.addFault(FaultRule::on(0x42).deviceError("03", {}, toCp866("Неверная цена")));
  EXPECT_FALSE(protocol_.executeCommand(transport_, 0x42, {"1"}, &data_, &error_, awaited(1)));
  EXPECT_EQ("ZR24 error 0x03: Некорректный формат или параметр команды. "
            "Дополнительная информация: Неверная цена",
            error_);
  EXPECT_EQ(1, emulator_.timesReceived(0x06));
}

TEST_F(EngineOverSerial, RefusedSilentCommandEndsTheClose) {
  // Replies are held until the engine awaits one. The two unawaited commands therefore report
  // success, even though 0x42 is refused.
  emulator_.setReplyTiming(ReplyTiming::kHeldUntilAwaited);
  emulator_.addFault(FaultRule::on(0x42).deviceError("03", {"1", toCp866("Нет товара")}));
  ASSERT_TRUE(protocol_.executeCommand(transport_, 0x42, {"1"}, &data_, &error_, {false, false, 1}));
  ASSERT_TRUE(protocol_.executeCommand(transport_, 0x47, {"1"}, &data_, &error_, {false, false, 1}));
  // The refusal of 0x42 only shows at the awaited 0x31, and the message names command 0x42.
  // Although three attempts are allowed, 0x31 reaches the emulator once, so a device error is not
  // resent.
  EXPECT_FALSE(protocol_.executeCommand(transport_, 0x31, {"0"}, &data_, &error_, awaited(3)));
  EXPECT_EQ("ZR24 error 0x03 (команда 0x42): Некорректный формат или параметр команды. "
            "Дополнительная информация: Нет товара",
            error_);
  EXPECT_EQ(1, emulator_.timesReceived(0x31));
}

}  // namespace
}  // namespace zr24_protocol
