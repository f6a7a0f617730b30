// Throughput of the log upload's own MD5 and CRC-32 beside OpenSSL's MD5 and zlib's crc32
// on the same buffers, and the time and peak memory of packing seven days of full logs
// (six files of 10 MiB per day, what the logger's rotation keeps) into the archive.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/crc32.h"
#include "net/log_file_selector.h"
#include "net/md5.h"
#include "net/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// 16 << 20 bytes is 16 MiB, large enough that per-call overhead is negligible beside hashing.
constexpr std::size_t kHashBufferBytes = 16 << 20;
// 10 << 20 bytes is 10 MiB per file.
constexpr std::size_t kLogFileBytes = 10 << 20;
constexpr int kDays = 7;
// Seven days of six files each gives 42 files, 420 MiB in all.
constexpr int kFilesPerDay = 6;

const std::vector<std::uint8_t>& hashBuffer() {
  // Filled on first use only, and seeded with 1, so every run and every hash benchmark works on
  // identical bytes; each 32-bit draw keeps only its low 8 bits.
  static const std::vector<std::uint8_t> buffer = [] {
    std::vector<std::uint8_t> data(kHashBufferBytes);
    std::mt19937 random(1);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    return data;
  }();
  return buffer;
}

void BM_Md5Driver(benchmark::State& state) {
  const auto& data = hashBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(zr24_net::md5Digest(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& data = hashBuffer();
  // EVP_MAX_MD_SIZE covers any digest; for MD5 EVP_Digest writes 16 bytes and stores that count in
  // length.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Crc32Driver(benchmark::State& state) {
  const auto& data = hashBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(zr24_net::computeCrc32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
  const auto& data = hashBuffer();
  for (auto _ : state) {
    // Starting from 0 computes a fresh CRC of the whole buffer; 16 MiB fits in zlib's uInt length.
    benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Seven dates of a day's file and five rotated copies, 10 MiB each, of log-like text.
class SevenDaysOfLogs {
 public:
  SevenDaysOfLogs() {
    char pattern[] = "/tmp/zr24-net-bench-XXXXXX";
    // A constructor running inside a static initialiser has no way to report failure, so a missing
    // directory ends the process.
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    std::string block;
    // Lines are appended until the block reaches at least 1 MiB, and the resize trims it to
    // exactly 1 MiB, so ten whole blocks make each 10 MiB file.
    for (int line = 0; block.size() < (1 << 20); ++line) {
      block += "2026-01-01 10:00:00 [debug] [Zr24Protocol] executeCommand | ZR24_WIRE > 02 50 41 53 53 " +
               std::to_string(line) + "\n";
    }
    block.resize(1 << 20);
    for (int day = 1; day <= kDays; ++day) {
      // The day number follows a fixed "0", which keeps the name two-digit only because kDays is
      // below 10.
      const std::string base = "1C_2026-01-0" + std::to_string(day) + ".log";
      for (int copy = 0; copy < kFilesPerDay; ++copy) {
        // Copy 0 takes the base name and copies 1 to 5 get ".1" to ".5" appended, the shape of
        // rotated files.
        std::ofstream file(dir_ / (copy == 0 ? base : base + "." + std::to_string(copy)), std::ios::binary);
        // Each pass writes one 1 MiB block, so the loop stops after exactly ten.
        for (std::size_t written = 0; written < kLogFileBytes; written += block.size()) file << block;
      }
    }
  }
  ~SevenDaysOfLogs() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Peak resident memory since the last reset, from the kernel's high-water mark.
long residentKib(const char* field) {
  // Lines in /proc/self/status look like "VmRSS:   12345 kB"; atol skips the spaces and stops at "
  // kB", so the value is in KiB.
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // rfind with position 0 only matches at the start of the line, acting as a starts-with test.
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  // -1 when the field is absent.
  return -1;
}

void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 to clear_refs makes Linux reset the peak resident size (VmHWM) to the current one.
  clear << "5";
}

void BM_ArchiveSevenDays(benchmark::State& state) {
  // Static, so the 420 MiB of files are written once for all runs and removed at program exit.
  static const SevenDaysOfLogs logs;
  const std::vector<fs::path> files = zr24_net::selectRecentLogFiles(logs.dir(), 7);
  double archiveBytes = 0;
  double peakBytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> archive;
    std::string error;
    // Resetting the peak before sampling VmRSS makes the later VmHWM the highest point reached
    // during archiving; their difference, converted from KiB to bytes, is the extra memory the
    // archive took.
    resetPeakResident();
    const long before = residentKib("VmRSS");
    if (!zr24_net::createZipArchiveToMemory(files, &archive, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const long peak = residentKib("VmHWM");
    archiveBytes = static_cast<double>(archive.size());
    // The largest extra across the iterations is kept.
    peakBytes = std::max(peakBytes, static_cast<double>(peak - before) * 1024.0);
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["archive_MiB"] = archiveBytes / (1 << 20);
  state.counters["peak_extra_MiB"] = peakBytes / (1 << 20);
  // Guards the division when no archive was produced.
  state.counters["peak_per_archive"] = archiveBytes > 0 ? peakBytes / archiveBytes : 0;
  // Uses the archive size of the last iteration, which is the same each time for unchanged files.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(archiveBytes));
}

}  // namespace

BENCHMARK(BM_Md5Driver);
BENCHMARK(BM_Md5OpenSsl);
BENCHMARK(BM_Crc32Driver);
BENCHMARK(BM_Crc32Zlib);
// Three fixed iterations, since each one packs 420 MiB.
BENCHMARK(BM_ArchiveSevenDays)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
