// A whole sale check against the register emulator over loopback TCP, the emulator running
// in this process on a thread of its own:
//   ColdSession  connect, then the first check (which also reads the register information);
//                the disconnect after it is not timed
//   WarmSession  the next check on a session that is open and has checked before
// Time is real time per check; CPU is the calling thread's, the driver's share (the
// emulator's thread is not counted). Each with the driver's file log at its default level (6)
// and off (0).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "tests/driver/check_test_support.h"

namespace {

using zr24_bench::ConnectedDriver;
using zr24_bench::LogLevelScope;
using zr24_bench::ReadyEmulator;

std::string checkRequestFor(const std::string& deviceId, int positions) {
  return zr24_check_test::checkRequest(deviceId, zr24_check_test::saleOf(positions));
}

// Args: positions, packet mode (0/1), driver log level.
void BM_ColdSession(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const bool packetMode = state.range(1) != 0;
  const LogLevelScope log(static_cast<int>(state.range(2)));
  ReadyEmulator ready;
  if (!ready.ok()) {
    state.SkipWithError(ready.error().c_str());
    return;
  }
  std::string error;
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    auto driver = std::make_unique<ConnectedDriver>();
    if (!driver->connect(ready.port(), packetMode, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const auto result = driver->execute(zr24_driver::operations::kProcessCheck,
                                        checkRequestFor(driver->deviceId(), positions));
    state.PauseTiming();
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    driver->disconnect();
    driver.reset();
    ready.emulator().clearRecords();
    state.ResumeTiming();
  }
  faults.report(state);
}

// Args: positions, packet mode (0/1), driver log level.
void BM_WarmSession(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const LogLevelScope log(static_cast<int>(state.range(2)));
  ReadyEmulator ready;
  ConnectedDriver driver;
  std::string error;
  if (!ready.ok() || !driver.connect(ready.port(), state.range(1) != 0, &error)) {
    state.SkipWithError(ready.ok() ? error.c_str() : ready.error().c_str());
    return;
  }
  const std::string request = checkRequestFor(driver.deviceId(), positions);
  driver.execute(zr24_driver::operations::kProcessCheck, request);
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    const auto result = driver.execute(zr24_driver::operations::kProcessCheck, request);
    state.PauseTiming();
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    ready.emulator().clearRecords();
    state.ResumeTiming();
  }
  faults.report(state);
}

void SessionArguments(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 200}, {1, 0}, {6, 0}})->ArgNames({"positions", "packet", "log"});
}
BENCHMARK(BM_ColdSession)->Apply(SessionArguments)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmSession)->Apply(SessionArguments)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zr24_bench::runBenchmarks(argc, argv); }
