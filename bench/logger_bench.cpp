// Cost of one log line: the logger opens, writes and closes the day's file for every line,
// so this is mostly file-system work.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "logging/logger.h"

namespace {

void BM_LogLine(benchmark::State& state) {
  char pattern[] = "/tmp/zr24-logbench-XXXXXX";
  const std::filesystem::path directory = mkdtemp(pattern);
  {
    zr24_logging::Logger logger(directory / "logs", {10485760, 5});
    const std::string message(80, 'x');
    for (auto _ : state) {
      logger.log(zr24_logging::LogLevel::kDebug, "TcpTransport", "ZR24_WIRE", message);
    }
  }
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_LogLine);

void BM_LogLineFiltered(benchmark::State& state) {
  zr24_logging::Logger logger("/nonexistent/never-written", {10485760, 5});
  logger.setDriverLogLevel(4);
  for (auto _ : state) {
    logger.log(zr24_logging::LogLevel::kDebug, "TcpTransport", "ZR24_WIRE", "dropped");
  }
}
BENCHMARK(BM_LogLineFiltered);

}  // namespace

BENCHMARK_MAIN();
