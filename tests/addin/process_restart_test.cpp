// What the driver told 1C must hold after 1C restarts: a check the driver said it would cancel
// is cancelled by the next 1C process, never registered by it. Two runs of a program that
// loads the add-in library against one register emulator; the first dies after its sale
// failed, the second sells.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"

namespace {

using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using EmulatorState = zr24_emulator::DeviceState;

// One run of the program; its exit code, and what it printed into *out.
int saleInAProcess(int port, std::string* out) {
  // The i386 build's programs run under an emulator, which starts the program's too.
  const std::string launcher = ZR24_SALE_LAUNCHER;
  const std::string command = (launcher.empty() ? "" : launcher + " ") +
                              ZR24_SALE_IN_A_PROCESS + " " + std::to_string(port) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  out->clear();
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out->append(buffer);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessRestartTest, ACheckLeftToBeCancelledByAProcessThatDiedIsCancelledByTheNext) {
  RegisterEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.startTcp(&error)) << error;
  emulator.withState([](EmulatorState& state) {
    zr24_emulator::prepareRegisterForChecks(state, zr24_emulator::FfdProfile::kFfd12, false);
  });
  // The two runs share the user's state folder, as two 1C processes of one user do.
  zr24_test::TempFolder state("zr24-state");
  ASSERT_EQ(0, ::setenv("XDG_STATE_HOME", state.path().c_str(), 1));

  emulator.addFault(FaultRule::on(0x31).nth(1).deviceError(
      "08", {}, zr24_emulator::toCp866("Конец бумаги")));
  emulator.addFault(FaultRule::on(0x32).every().notExecuted().silent());
  std::string printed;
  ASSERT_EQ(1, saleInAProcess(emulator.port(), &printed)) << printed;
  EXPECT_NE(std::string::npos, printed.find("может оставаться открытым")) << printed;
  ASSERT_TRUE(emulator.stateSnapshot().model.document.has_value());

  emulator.clearFaults();
  ASSERT_EQ(0, saleInAProcess(emulator.port(), &printed)) << printed;
  const EmulatorState after = emulator.stateSnapshot();
  EXPECT_EQ(1u, after.checks.journal.size());
  EXPECT_EQ(1, after.model.cancelledDocuments);
  EXPECT_FALSE(after.model.document.has_value());
  EXPECT_TRUE(std::filesystem::is_empty(state.path() / "Velantix" / "1C" / "marks"));
}

}  // namespace
