// Cost of forming a sale check of 1, 20 and 200 positions through the dispatcher against the
// register emulator, in packet mode and command by command, over a link without delay and
// over one that delays every reply by 5 ms (a relay in front of the emulator that holds each
// chunk from the register for the delay, so replies in flight overlap as on a real line).
// Counters: awaited round trips per check (ENQ probes included), the link's own time (those
// round trips times the delay) and the measured time over it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "protocol/zr24_packet_mode.h"
#include "tests/driver/check_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A one-connection-at-a-time TCP relay: driver -> register at once, register -> driver after
// the delay, each chunk on its own clock.
class DelayRelay {
 public:
  DelayRelay(int targetPort, int delayMs) : targetPort_(targetPort), delay_(delayMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~DelayRelay() {
    stop_ = true;
    thread_.join();
    closePair();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  void closePair() {
    if (client_ >= 0) ::close(client_);
    if (upstream_ >= 0) ::close(upstream_);
    client_ = upstream_ = -1;
    pending_.clear();
  }

  void accept() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    closePair();
    client_ = fd;
    upstream_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Each frame goes on at once: no coalescing of small writes behind the relay.
    int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(upstream_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
    if (::connect(upstream_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closePair();
    }
  }

  void loop() {
    char buffer[65536];
    while (!stop_) {
      pollfd fds[3] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}, {upstream_, POLLIN, 0}};
      // Sleep until the next chunk is nearly due (at most 1 ms, to notice stop_); the last
      // stretch is polled without sleeping, since a sleeping thread wakes late on a busy
      // machine and the relay would add its own lateness to every round trip.
      auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(1));
      if (!pending_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            pending_.front().due - Clock::now() - std::chrono::milliseconds(2));
        wait = std::max(std::chrono::nanoseconds(0), std::min(wait, left));
      }
      const timespec timeout{0, static_cast<long>(wait.count())};
      ::ppoll(fds, 3, &timeout, nullptr);
      if (fds[0].revents & POLLIN) accept();
      if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = ::read(client_, buffer, sizeof buffer);
        if (n <= 0) {
          closePair();
          continue;
        }
        ::send(upstream_, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (upstream_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = ::read(upstream_, buffer, sizeof buffer);
        if (n <= 0) {
          closePair();
          continue;
        }
        pending_.push_back({Clock::now() + delay_, std::string(buffer, static_cast<std::size_t>(n))});
      }
      while (!pending_.empty() && pending_.front().due <= Clock::now()) {
        ::send(client_, pending_.front().bytes.data(), pending_.front().bytes.size(),
               MSG_NOSIGNAL);
        pending_.pop_front();
      }
    }
  }

  int targetPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  int client_ = -1;    // touched by the relay thread only
  int upstream_ = -1;  // touched by the relay thread only
  std::deque<Chunk> pending_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Args: positions, packet mode (0/1), link delay in ms.
void BM_ProcessCheck(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const bool packetMode = state.range(1) != 0;
  const int delayMs = static_cast<int>(state.range(2));
  const zr24_bench::LogLevelScope logLevel(static_cast<int>(state.range(3)));

  zr24_bench::ReadyEmulator ready;
  if (!ready.ok()) {
    state.SkipWithError(ready.error().c_str());
    return;
  }
  zr24_emulator::RegisterEmulator& emulator = ready.emulator();
  DelayRelay relay(ready.port(), delayMs);
  zr24_bench::ConnectedDriver driver;
  std::string error;
  if (!driver.connect(relay.port(), packetMode, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string request =
      zr24_check_test::checkRequest(driver.deviceId(), zr24_check_test::saleOf(positions));

  // The first check also reads the register information; measure the steady state.
  driver.execute(zr24_driver::operations::kProcessCheck, request);

  double awaitedTotal = 0;
  double checks = 0;
  for (auto _ : state) {
    emulator.clearRecords();
    const auto started = Clock::now();
    const zr24_driver::OperationExecutionResult result =
        driver.execute(zr24_driver::operations::kProcessCheck, request);
    const auto took = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(took);
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      return;
    }
    int awaited = static_cast<int>(emulator.counters().enqs);
    for (const auto& r : emulator.requests()) {
      const bool silent =
          packetMode && zr24_protocol::isPacketModeSilentCommand(static_cast<std::uint8_t>(r.command));
      if (!silent) ++awaited;
    }
    awaitedTotal += awaited;
    // ZR24_BENCH_GAPS=1: when each frame and reply went, to see where a check waits.
    if (std::getenv("ZR24_BENCH_GAPS") != nullptr) {
      auto previous = started;
      for (const auto& r : emulator.requests()) {
        std::fprintf(stderr, "%02X +%.2f ms\n", r.command,
                     std::chrono::duration<double, std::milli>(r.at - previous).count());
        previous = r.at;
      }
      for (const auto& r : emulator.replies()) {
        std::fprintf(stderr, "reply %s at %.2f\n", r.commandHex.c_str(),
                     std::chrono::duration<double, std::milli>(r.at - started).count());
      }
    }
    checks += 1;
  }
  const double awaited = awaitedTotal / checks;
  state.counters["awaited"] = awaited;
  state.counters["link_ms"] = awaited * delayMs;
  state.counters["checks"] = checks;
}

// The log at its default level (6: every frame) and off (0).
void CheckArguments(benchmark::internal::Benchmark* b) {
  for (int log : {6, 0}) {
    for (int delay : {0, 5}) {
      for (int packet : {1, 0}) {
        for (int positions : {1, 20, 200}) b->Args({positions, packet, delay, log});
      }
    }
  }
  b->ArgNames({"positions", "packet", "delay_ms", "log"});
}

BENCHMARK(BM_ProcessCheck)->Apply(CheckArguments)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return zr24_bench::runBenchmarks(argc, argv); }
