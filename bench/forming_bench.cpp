// CPU cost of forming a sale check without I/O: the driver runs against a replay link that
// answers every frame at once from memory with the reply the register emulator gave to the
// same request (see bench_support.h; the replay is checked to send the same commands).
//   FormCheck         the whole ProcessCheck through the dispatcher: request parsing, the
//                     operation's start, session and request copies, forming, framing, the
//                     output document; with the driver's file log off (0) and at its default
//                     level (6)
//   FormingSequence   the forming alone (executeProcessCheck on a fresh context)
//   ParseCheckRequest the request document into its record
//   ReplayLinkAlone   what the replay link itself costs for the frames of one check, to be
//                     taken off the figures above
//   the pieces: UTF-8 to CP866, amounts and their field texts, session and request copies
// Counters: frames sent per check, minor page faults of the thread per iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "contracts/xml_km_contracts.h"
#include "driver/check_forming.h"
#include "driver/device_registry.h"
#include "driver/document_forming.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_protocol.h"
#include "tests/driver/check_test_support.h"

namespace {

using zr24_bench::ConnectedDriver;
using zr24_bench::ReplayedDriver;

std::string checkRequestFor(const std::string& deviceId, int positions) {
  return zr24_check_test::checkRequest(deviceId, zr24_check_test::saleOf(positions));
}

// A replayed driver whose next warm check of `positions` sends what the emulator received.
bool prepareCheck(ReplayedDriver* replayed, int positions, bool packetMode, std::string* error) {
  auto check = [positions](ConnectedDriver& driver, std::string* failure) {
    const auto result = driver.execute(zr24_driver::operations::kProcessCheck,
                                       checkRequestFor(driver.deviceId(), positions));
    if (!result.ok) *failure = result.message;
    return result.ok;
  };
  return replayed->prepare(packetMode, check, check, error);
}

// One check of the measured loop; kept out of line so that a profiler can count it alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measuredCheck*').
[[gnu::noinline]] zr24_driver::OperationExecutionResult measuredCheck(ConnectedDriver& driver,
                                                                      const std::string& request) {
  return driver.execute(zr24_driver::operations::kProcessCheck, request);
}

// Args: positions, packet mode (0/1), driver log level.
void BM_FormCheck(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  zr24_bench::setDriverLogLevel(6);
  ReplayedDriver replayed;
  std::string error;
  if (!prepareCheck(&replayed, positions, state.range(1) != 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zr24_bench::setDriverLogLevel(static_cast<int>(state.range(2)));
  const std::string request = checkRequestFor(replayed.driver().deviceId(), positions);
  replayed.link().recording = true;
  replayed.link().sends.clear();
  replayed.driver().execute(zr24_driver::operations::kProcessCheck, request);
  const double frames = static_cast<double>(replayed.link().sends.size());
  replayed.link().recording = false;
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    const auto result = measuredCheck(replayed.driver(), request);
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  faults.report(state);
  zr24_bench::setDriverLogLevel(6);
  state.counters["frames"] = frames;
  state.counters["positions/s"] =
      benchmark::Counter(positions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FormCheck)
    ->ArgsProduct({{1, 200}, {1, 0}, {0, 6}})
    ->ArgNames({"positions", "packet", "log"})
    ->Unit(benchmark::kMicrosecond);

// Args: positions, packet mode.
void BM_FormingSequence(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  zr24_bench::setDriverLogLevel(6);
  ReplayedDriver replayed;
  std::string error;
  if (!prepareCheck(&replayed, positions, state.range(1) != 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zr24_bench::setDriverLogLevel(0);
  ConnectedDriver& driver = replayed.driver();
  const auto parsed =
      zr24_contracts::xml::parseProcessCheckRequestXml(checkRequestFor(driver.deviceId(), positions));
  const zr24_driver::DeviceSession session = *driver.core().getSession(driver.deviceId());
  zr24_driver::DeviceRegistry registry;
  registry.upsert(session);
  const zr24_protocol::Zr24Protocol protocol;
  replayed.link().sends.clear();
  replayed.link().recording = true;
  bool first = true;
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    if (!first && replayed.link().recording) {
      replayed.link().recording = false;
      state.counters["frames"] = static_cast<double>(replayed.link().sends.size());
    }
    first = false;
    zr24_driver::CheckFormingContext context(driver.deviceId(), parsed.value, session,
                                             &replayed.link(), &protocol, &registry);
    const auto response = zr24_driver::executeProcessCheck(context).response;
    if (!response.ok) {
      state.SkipWithError(response.message.c_str());
      break;
    }
  }
  faults.report(state);
  zr24_bench::setDriverLogLevel(6);
  state.counters["positions/s"] =
      benchmark::Counter(positions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FormingSequence)
    ->ArgsProduct({{200}, {1, 0}})
    ->ArgNames({"positions", "packet"})
    ->Unit(benchmark::kMicrosecond);

void BM_ParseCheckRequest(benchmark::State& state) {
  const std::string request = checkRequestFor("bench", static_cast<int>(state.range(0)));
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    auto parsed = zr24_contracts::xml::parseProcessCheckRequestXml(request);
    if (!parsed.ok) {
      state.SkipWithError(parsed.errorMessage.c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  faults.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_ParseCheckRequest)->Arg(200)->ArgName("positions")->Unit(benchmark::kMicrosecond);

// The frames of one warm check of 200 positions sent through a fresh replay link and its
// replies read back byte by byte, as the engine reads them.
void BM_ReplayLinkAlone(benchmark::State& state) {
  ReplayedDriver replayed;
  std::string error;
  if (!prepareCheck(&replayed, 200, state.range(0) != 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<std::string> frames = replayed.link().sends;
  auto link = replayed.factory()->create("tcp");
  std::uint8_t byte = 0;
  for (auto _ : state) {
    for (const std::string& frame : frames) link->sendBytes(frame, nullptr);
    while (link->receiveByte(&byte, nullptr)) benchmark::DoNotOptimize(byte);
  }
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_ReplayLinkAlone)->Arg(1)->Arg(0)->ArgName("packet")->Unit(benchmark::kMicrosecond);

// 200 position names of a usual length into CP866.
void BM_Utf8ToCp866(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("Молоко пастеризованное 3,2% 930 мл, бутылка № " + std::to_string(i + 1));
  }
  for (auto _ : state) {
    for (const std::string& name : names) {
      std::string cp866 = zr24_protocol::utf8ToCp866(name);
      benchmark::DoNotOptimize(cp866);
    }
  }
  state.counters["names"] = 200;
}
BENCHMARK(BM_Utf8ToCp866)->Unit(benchmark::kMicrosecond);

// The amounts of 200 positions: sum and price for the wire, discount, and the field texts
// of quantity, price and sum.
void BM_PositionAmounts(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      const double price = 10.0 + i + 0.33;
      const auto amounts = zr24_driver::normalizeFiscalPositionWireAmounts(1.5, price, price * 1.5);
      const auto discount = zr24_driver::mapDiscountAmountToZr24Wire(0.5);
      for (double value : {1.5, amounts.price, amounts.sum, discount.amount}) {
        zr24_protocol::toStringParam(zr24_protocol::TypedParam(value), &text);
        benchmark::DoNotOptimize(text);
      }
    }
  }
  state.counters["positions"] = 200;
}
BENCHMARK(BM_PositionAmounts)->Unit(benchmark::kMicrosecond);

// One copy of the session of a connected register (what every getSession and every forming
// context takes), and of the request record of 200 positions (taken once per check).
void BM_Copies(benchmark::State& state) {
  ReplayedDriver replayed;
  std::string error;
  if (!prepareCheck(&replayed, 1, true, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ConnectedDriver& driver = replayed.driver();
  const zr24_driver::DeviceSession session = *driver.core().getSession(driver.deviceId());
  const auto parsed =
      zr24_contracts::xml::parseProcessCheckRequestXml(checkRequestFor(driver.deviceId(), 200));
  const bool sessionCopy = state.range(0) == 0;
  zr24_bench::PageFaults faults;
  faults.start();
  for (auto _ : state) {
    if (sessionCopy) {
      zr24_driver::DeviceSession copy = session;
      benchmark::DoNotOptimize(copy);
    } else {
      zr24_contracts::dto::ProcessCheckRequestDto copy = parsed.value;
      benchmark::DoNotOptimize(copy);
    }
  }
  faults.report(state);
  state.SetLabel(sessionCopy ? "DeviceSession" : "ProcessCheckRequestDto, 200 positions");
}
BENCHMARK(BM_Copies)->Arg(0)->Arg(1)->ArgName("what")->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) { return zr24_bench::runBenchmarks(argc, argv); }
