// Cost of the protocol engine: one command round trip (framing, sending, reading, parsing,
// matching) over an in-process loopback register that answers at once, with the wire log at
// the settings form's default level (debug, no hex dump), at trace and off; and the CP866
// conversion against iconv(3).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_protocol.h"

namespace {

// Answers every request frame at once with a status reply for its id and command.
class LoopbackRegister final : public zr24_transport::ITransport {
 public:
  // No socket exists, so connect, disconnect and the state queries always succeed.
  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view bytes, std::string* error) override {
    // The copies below read request bytes 5 to 7, which any request of 11 bytes or more contains.
    if (bytes.size() < 11) {
      if (error != nullptr) *error = "short request";
      return false;
    }
    // The reply is STX, the request's byte 5, its bytes 6 and 7, a fixed status body ending in
    // ETX, then the checksum.
    reply_.assign("\x02");
    reply_.push_back(bytes[5]);
    reply_.append(bytes.substr(6, 2));
    reply_.append("000\x1C" "2\x1C" "0\x03");
    unsigned sum = 0;
    // The checksum is the XOR of every byte after STX up to and including ETX.
    for (std::size_t i = 1; i < reply_.size(); ++i) sum ^= static_cast<unsigned char>(reply_[i]);
    // Written as two uppercase hex digits, high nibble first: a sum of 0x3A becomes "3A".
    reply_.push_back("0123456789ABCDEF"[sum >> 4]);
    reply_.push_back("0123456789ABCDEF"[sum & 0x0F]);
    // Each new request restarts reading at the new reply and discards any unread bytes of the
    // previous one.
    readPos_ = 0;
    return true;
  }
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    // Once the reply is used up, reads fail rather than block, as no further bytes can arrive.
    if (readPos_ >= reply_.size()) {
      if (error != nullptr) *error = "nothing to read";
      return false;
    }
    *byte = static_cast<std::uint8_t>(reply_[readPos_++]);
    return true;
  }
  bool drainReceiveBuffer(int, std::string*) override { return true; }
  // Counts only the bytes of the current reply not yet read.
  int availableReceiveBytes() const override { return static_cast<int>(reply_.size() - readPos_); }
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}

 private:
  std::string reply_;
  std::size_t readPos_ = 0;
};

void runRoundTrips(benchmark::State& state, int logLevel) {
  // The logger is process-wide, so the level is set for this run and put back to 6 after the loop,
  // including when a failure breaks out early.
  zr24_logging::Logger::instance().setDriverLogLevel(logLevel);
  LoopbackRegister link;
  const zr24_protocol::Zr24Protocol protocol;
  std::string data;
  std::string error;
  for (auto _ : state) {
    // Command 0x00 with no parameters exercises the engine's framing, parsing and matching on the
    // smallest frame.
    if (!protocol.executeCommand(link, 0x00, {}, &data, &error, {true, false, 3})) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(data);
  }
  zr24_logging::Logger::instance().setDriverLogLevel(6);
}

void runTypedRoundTrips(benchmark::State& state, int logLevel) {
  zr24_logging::Logger::instance().setDriverLogLevel(logLevel);
  LoopbackRegister link;
  const zr24_protocol::Zr24Protocol protocol;
  // The name is converted once before the loop, so the cost of the typed command excludes UTF-8
  // conversion.
  const std::string name = zr24_protocol::utf8ToCp866("Молоко пастеризованное 3,2% 1 л");
  std::string data;
  std::string error;
  for (auto _ : state) {
    // A position: the widest command of a check.
    const std::vector<zr24_protocol::TypedParam> fields = {
        name, std::string(), 89.90, 2.0, 1, 1, 4, std::string("4607001771234"), 0, 1,
        std::string(), 179.8, 0, 0, 0, 1};
    if (!protocol.executeCommandTyped(link, 0x42, fields, &data, &error, {true, false, 1})) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(data);
  }
  zr24_logging::Logger::instance().setDriverLogLevel(6);
}

// Levels 5, 6 and 0 stand for the debug default, trace and logging off.
void BM_RoundTripLogDefault(benchmark::State& state) { runRoundTrips(state, 5); }
void BM_RoundTripLogTrace(benchmark::State& state) { runRoundTrips(state, 6); }
void BM_RoundTripLogOff(benchmark::State& state) { runRoundTrips(state, 0); }
void BM_PositionRoundTripLogDefault(benchmark::State& state) { runTypedRoundTrips(state, 5); }
void BM_PositionRoundTripLogOff(benchmark::State& state) { runTypedRoundTrips(state, 0); }
// One log line of the size of a wire line, for telling the logger's share of a round trip
// from the engine's own.
void BM_LogLineOnly(benchmark::State& state) {
  // Logging at level 5 lets the debug line through, matching the default round trip.
  zr24_logging::Logger::instance().setDriverLogLevel(5);
  const std::string message = "--->\t[\x02MUXE 00\x03" "26]";
  for (auto _ : state) {
    zr24_logging::Logger::instance().log(zr24_logging::LogLevel::kDebug, "TcpTransport",
                                         "ZR24_WIRE", message);
  }
  zr24_logging::Logger::instance().setDriverLogLevel(6);
}

BENCHMARK(BM_RoundTripLogDefault);
BENCHMARK(BM_RoundTripLogTrace);
BENCHMARK(BM_RoundTripLogOff);
BENCHMARK(BM_PositionRoundTripLogDefault);
BENCHMARK(BM_PositionRoundTripLogOff);
BENCHMARK(BM_LogLineOnly);

std::string russianText() {
  std::string text;
  // Whole sentences are added until the text reaches 16 KiB of UTF-8, so it ends up to one
  // sentence longer than that.
  while (text.size() < 16 * 1024) {
    text += "Кассовый чек № 17. Молоко пастеризованное 3,2% — 2 шт × 89,90 = 179,80. Итого: 179,80 ";
  }
  return text;
}

std::string convertWithIconv(iconv_t cd, const std::string& input) {
  // Three output bytes per input byte, plus slack, covers CP866 to UTF-8, where one byte becomes
  // at most three; in the other direction the output shrinks.
  std::string out(input.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  // Null input resets the converter's shift state, so each conversion starts fresh.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // outLeft is the unused tail, so trimming it leaves exactly the converted bytes.
  out.resize(out.size() - outLeft);
  return out;
}

void BM_Utf8ToCp866(benchmark::State& state) {
  const std::string text = russianText();
  for (auto _ : state) benchmark::DoNotOptimize(zr24_protocol::utf8ToCp866(text));
  // Throughput is counted in input bytes, which for UTF-8 text exceeds the number of characters.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_IconvUtf8ToCp866(benchmark::State& state) {
  const std::string text = russianText();
  // "//TRANSLIT" keeps iconv going over characters the code page lacks, as the table does.
  iconv_t cd = iconv_open("CP866//TRANSLIT", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(convertWithIconv(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Cp866ToUtf8(benchmark::State& state) {
  // The CP866 input is produced once, so only the reverse conversion is timed.
  const std::string text = zr24_protocol::utf8ToCp866(russianText());
  for (auto _ : state) benchmark::DoNotOptimize(zr24_protocol::cp866ToUtf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_IconvCp866ToUtf8(benchmark::State& state) {
  const std::string text = zr24_protocol::utf8ToCp866(russianText());
  iconv_t cd = iconv_open("UTF-8", "CP866");
  for (auto _ : state) benchmark::DoNotOptimize(convertWithIconv(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Utf8ToCp866);
BENCHMARK(BM_IconvUtf8ToCp866);
BENCHMARK(BM_Cp866ToUtf8);
BENCHMARK(BM_IconvCp866ToUtf8);

}  // namespace

// A custom main instead of BENCHMARK_MAIN, so the environment can be changed before any benchmark
// writes its log.
int main(int argc, char** argv) {
  // The wire log goes to a folder of the benchmark's own, not the user's documents.
  std::string home = (std::filesystem::temp_directory_path() / "zr24-protocol-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer; if it fails, HOME keeps its
  // old value.
  if (mkdtemp(home.data()) != nullptr) setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form keeps a failed cleanup from throwing at exit.
  std::filesystem::remove_all(home, ec);
  return 0;
}
