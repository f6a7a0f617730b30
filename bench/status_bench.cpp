// Cost of the status preparation (the current status record of GetCurrentStatus,
// ReportCurrentStatusOfSettlements and CloseShift):
//   StatusPreparation        the record from the register's replies alone (collectCurrentStatus
//                            Output fed with the emulator's replies from memory); twelve reads
//                            with a usable fiscal storage, two without
//   StatusPreparationFramed  the same with the commands framed and the replies taken apart by
//                            the protocol engine over the replay link
//   GetCurrentStatus         the whole operation through the dispatcher over the replay link
//                            (no I/O), with the driver's file log off (0) and at its default (6)
//   GetCurrentStatusEmulator the whole operation against the emulator over loopback TCP, log
//                            at its default (6) and off (0)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "driver/current_status.h"
#include "protocol/zr24_protocol.h"

namespace {

using zr24_bench::ConnectedDriver;
using zr24_bench::ReplayedDriver;

bool getStatus(ConnectedDriver& driver, std::string* error) {
  const auto result = driver.execute(zr24_driver::operations::kGetCurrentStatus,
                                     zr24_bench::plainRequest("GetCurrentStatusRequest",
                                                              driver.deviceId()));
  if (!result.ok) *error = result.message;
  return result.ok;
}

bool nothing(ConnectedDriver&, std::string*) { return true; }

bool prepareStatus(ReplayedDriver* replayed, std::string* error) {
  return replayed->prepare(true, nothing, getStatus, error);
}

// The status read over the protocol engine and the replay link.
zr24_driver::RunTypedCommand framedReads(ReplayedDriver& replayed,
                                         const zr24_protocol::Zr24Protocol& protocol,
                                         std::string* error) {
  return [&replayed, &protocol, error](std::uint8_t command,
                                       const std::vector<zr24_protocol::TypedParam>& fields,
                                       std::string* reply) {
    return protocol.executeCommandTyped(replayed.link(), command, fields, reply, error,
                                        zr24_protocol::Zr24ExecOptions{true, false, 1});
  };
}

// Args: fiscal storage usable (0/1).
void BM_StatusPreparation(benchmark::State& state) {
  const bool fnUsable = state.range(0) != 0;
  ReplayedDriver replayed;
  std::string error;
  if (!prepareStatus(&replayed, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zr24_bench::setDriverLogLevel(0);
  const zr24_protocol::Zr24Protocol protocol;
  const zr24_driver::RunTypedCommand framed = framedReads(replayed, protocol, &error);
  // The replies of one read, in order, then served from memory.
  std::vector<std::string> replies;
  zr24_contracts::dto::GetCurrentStatusResponseDto record;
  const bool read = zr24_driver::collectCurrentStatusOutput(
      [&](std::uint8_t command, const std::vector<zr24_protocol::TypedParam>& fields,
          std::string* reply) {
        const bool ok = framed(command, fields, reply);
        replies.push_back(*reply);
        return ok;
      },
      &record, fnUsable);
  if (!read) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t next = 0;
  const zr24_driver::RunTypedCommand fromMemory =
      [&replies, &next](std::uint8_t, const std::vector<zr24_protocol::TypedParam>&,
                        std::string* reply) {
        *reply = replies[next++ % replies.size()];
        return true;
      };
  for (auto _ : state) {
    next = 0;
    zr24_contracts::dto::GetCurrentStatusResponseDto out;
    zr24_driver::collectCurrentStatusOutput(fromMemory, &out, fnUsable);
    benchmark::DoNotOptimize(out);
  }
  zr24_bench::setDriverLogLevel(6);
  state.counters["reads"] = static_cast<double>(replies.size());
}
BENCHMARK(BM_StatusPreparation)->Arg(1)->Arg(0)->ArgName("fn")->Unit(benchmark::kMicrosecond);

// Args: fiscal storage usable (0/1).
void BM_StatusPreparationFramed(benchmark::State& state) {
  const bool fnUsable = state.range(0) != 0;
  ReplayedDriver replayed;
  std::string error;
  if (!prepareStatus(&replayed, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zr24_bench::setDriverLogLevel(0);
  const zr24_protocol::Zr24Protocol protocol;
  const zr24_driver::RunTypedCommand framed = framedReads(replayed, protocol, &error);
  for (auto _ : state) {
    zr24_contracts::dto::GetCurrentStatusResponseDto out;
    if (!zr24_driver::collectCurrentStatusOutput(framed, &out, fnUsable)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  zr24_bench::setDriverLogLevel(6);
}
BENCHMARK(BM_StatusPreparationFramed)->Arg(1)->Arg(0)->ArgName("fn")->Unit(benchmark::kMicrosecond);

// Args: driver log level.
void BM_GetCurrentStatus(benchmark::State& state) {
  zr24_bench::setDriverLogLevel(6);
  ReplayedDriver replayed;
  std::string error;
  if (!prepareStatus(&replayed, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zr24_bench::setDriverLogLevel(static_cast<int>(state.range(0)));
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    if (!getStatus(replayed.driver(), &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  faults.report(state);
  zr24_bench::setDriverLogLevel(6);
  state.counters["frames"] = static_cast<double>(replayed.link().sends.size());
}
BENCHMARK(BM_GetCurrentStatus)->Arg(0)->Arg(6)->ArgName("log")->Unit(benchmark::kMicrosecond);

// Real time per status; CPU is the calling thread's (the emulator's thread not counted).
// Args: driver log level.
void BM_GetCurrentStatusEmulator(benchmark::State& state) {
  const zr24_bench::LogLevelScope log(static_cast<int>(state.range(0)));
  zr24_bench::ReadyEmulator ready;
  ConnectedDriver driver;
  std::string error;
  if (!ready.ok() || !driver.connect(ready.port(), true, &error)) {
    state.SkipWithError(ready.ok() ? error.c_str() : ready.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!getStatus(driver, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.PauseTiming();
    ready.emulator().clearRecords();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GetCurrentStatusEmulator)->Arg(6)->Arg(0)->ArgName("log")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return zr24_bench::runBenchmarks(argc, argv); }
