// The receipt-tape rule: the mode, the decision table, and bit 7 of the PU parameter mask
// applied and put back on the emulated register.
#include <gtest/gtest.h>

#include <optional>

#include "driver/device_operation.h"
#include "driver/document_forming.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "protocol/zr24_protocol.h"
#include "transport/tcp_transport.h"

namespace zr24_driver {
namespace {

using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using Context = ReceiptTapePrintContext;

// Settings below 0 fall to mode 0 and settings above 2 to mode 2, so -1 gives 0 and 7 gives 2.
TEST(ReceiptTapeRule, NormalisesTheMode) {
  const int cases[][2] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {7, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(c[1], normalizePrintDocOnReceiptPaperMode(c[0])) << "setting " << c[0];
  }
}

struct SuppressCase {
  std::optional<bool> explicitPrint;
  int mode;
  Context context;
  bool suppress;
};

TEST(ReceiptTapeRule, DecidesPerModeContextAndFlag) {
  // With no explicit flag, mode 0 never suppresses, mode 1 suppresses in every context, and mode 2
  // suppresses only kOtherDocument; an explicit true prints and an explicit false suppresses,
  // whatever the mode.
  const SuppressCase cases[] = {
      {std::nullopt, 0, Context::kOtherDocument, false},
      {std::nullopt, 0, Context::kCheck, false},
      {std::nullopt, -3, Context::kOtherDocument, false},
      {std::nullopt, 1, Context::kOtherDocument, true},
      {std::nullopt, 1, Context::kCheck, true},
      {std::nullopt, 1, Context::kTextDocument, true},
      {std::nullopt, 1, Context::kCheckCopy, true},
      {std::nullopt, 2, Context::kOtherDocument, true},
      {std::nullopt, 2, Context::kCheck, false},
      {std::nullopt, 2, Context::kTextDocument, false},
      {std::nullopt, 2, Context::kCheckCopy, false},
      {std::nullopt, 9, Context::kOtherDocument, true},  // normalised to 2
      {true, 1, Context::kOtherDocument, false},          // the flag wins in every mode
      {true, 2, Context::kOtherDocument, false},
      {false, 0, Context::kOtherDocument, true},
      {false, 2, Context::kCheckCopy, true},
  };
  for (const SuppressCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "flag " << (c.explicitPrint ? (*c.explicitPrint ? "true" : "false") : "none")
                 << " mode " << c.mode << " context " << static_cast<int>(c.context));
    EXPECT_EQ(c.suppress, resolveReceiptTapeSuppressPrint(c.explicitPrint, c.mode, c.context));
  }
}

// Each test starts its own emulator, connects the transport to its port and restarts the packet id
// sequence for that transport.
class PuReceiptTapeBitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    ASSERT_TRUE(transport_.connect("127.0.0.1", emulator_.port(), 1500, &error_)) << error_;
    zr24_protocol::resetPacketIdSequence(transport_);
  }
  void setMask(const std::string& value) {
    // The mask is kept as decimal text in emulator settings cell {1, 0}.
    emulator_.withState([&](zr24_emulator::DeviceState& state) { state.settings[{1, 0}] = value; });
  }

  RegisterEmulator emulator_;
  zr24_transport::TcpTransport transport_;
  zr24_protocol::Zr24Protocol protocol_;
  std::string error_;
};

TEST_F(PuReceiptTapeBitTest, ClearsAndRestoresTheBit) {
  setMask("144");  // bit 7 set: not printed
  PuReceiptTapePrintControl control;
  // Asking for bit 7 cleared turns 144 into 144 & ~0x80 = 16 and records that the bit was set and
  // has been changed.
  ASSERT_TRUE(applyPuReceiptTapeBit(protocol_, transport_, 7, false, 2, &control, &error_))
      << error_;
  EXPECT_TRUE(control.changed);
  EXPECT_TRUE(control.previousBit);
  ASSERT_TRUE(restorePuReceiptTapeBit(protocol_, transport_, 7, control, 2, &error_)) << error_;
  // 16 is written by the apply and 144 by the restore, which puts the previous bit back because
  // changed is true.
  EXPECT_EQ((std::vector<int>{16, 144}), emulator_.printMaskHistory());
}

TEST_F(PuReceiptTapeBitTest, BitAlreadyRightWritesNothing) {
  setMask("129");  // 0x81
  PuReceiptTapePrintControl control;
  // Bit 7 of 0x81 is already set, so the apply writes nothing and changed stays false; the restore
  // then has nothing to write.
  ASSERT_TRUE(applyPuReceiptTapeBit(protocol_, transport_, 7, true, 2, &control, &error_));
  EXPECT_FALSE(control.changed);
  EXPECT_TRUE(control.previousBit);
  ASSERT_TRUE(restorePuReceiptTapeBit(protocol_, transport_, 7, control, 2, &error_));
  EXPECT_TRUE(emulator_.printMaskHistory().empty());
  EXPECT_EQ(0, emulator_.timesReceived(0x12));
}

TEST_F(PuReceiptTapeBitTest, FailedReadLeavesNothingToRestore) {
  emulator_.addFault(FaultRule::on(0x11).deviceError("03", {}));
  // The control starts with both fields true to show that a failed read resets them, so the later
  // restore leaves the register alone.
  PuReceiptTapePrintControl control{true, true};
  EXPECT_FALSE(applyPuReceiptTapeBit(protocol_, transport_, 7, false, 1, &control, &error_));
  // The device error code 03 of the faulted 0x11 read reaches the error text.
  EXPECT_NE(std::string::npos, error_.find("ZR24 error 0x03")) << error_;
  EXPECT_FALSE(control.changed);
  EXPECT_FALSE(control.previousBit);
  ASSERT_TRUE(restorePuReceiptTapeBit(protocol_, transport_, 7, control, 1, &error_));
  EXPECT_EQ(0, emulator_.timesReceived(0x12));

  emulator_.clearFaults();
  setMask("12a");  // a cell that is no strict integer
  // Text such as "12a" fails the strict integer parse, which the apply reports as a setting it
  // could not parse.
  EXPECT_FALSE(applyPuReceiptTapeBit(protocol_, transport_, 7, false, 1, &control, &error_));
  EXPECT_EQ("Не удалось разобрать значение настройки ККТ (0x11)", error_);
}

}  // namespace
}  // namespace zr24_driver
