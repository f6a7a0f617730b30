// The machinery shared by the fault matrices of the document-changing operations: the
// faults played at a frame (reply lost after the command ran, silence, garbage, the
// connection dropped, a device error), the frames read back from what the register received,
// and the runner of one column: a clean run gives the frames of the operation, then one run
// per frame, each on a fresh register, plays the fault at that frame; every cell is printed
// and every cell that breaks a rule fails the test. Used by the matrix tests on the test's
// own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/register_emulator/register_emulator.h"

namespace zr24_fault_matrix {

using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyCorruption;

// Far beyond any time-out of a matrix run: a call that takes this long is taken as hung.
constexpr auto kHang = std::chrono::seconds(15);

// The short time-outs of a matrix are meant for the operation under test; a connect that runs
// into one on a loaded machine (the sanitizers, a busy build machine) is tried again, twice at
// most. `connect` returns a result with `ok`.
template <typename Connect>
auto connectPatiently(Connect connect) -> decltype(connect()) {
  auto result = connect();
  for (int attempt = 1; !result.ok && attempt < 3; ++attempt) result = connect();
  return result;
}

struct Fault {
  const char* name;    // in the printed table
  const char* column;  // in the test's name
  void (*apply)(FaultRule&);
};

// Indexes into faults().
constexpr int kLost = 0;
constexpr int kSilence = 1;
constexpr int kGarbage = 2;
constexpr int kDrop = 3;
constexpr int kError = 4;
constexpr int kFaultCount = 5;

inline const std::vector<Fault>& faults() {
  static const std::vector<Fault> kFaults = {
      {"lost", "Lost", [](FaultRule& r) { r.silent(); }},
      {"silence", "Silence", [](FaultRule& r) { r.notExecuted().silent(); }},
      {"garbage", "Garbage", [](FaultRule& r) { r.corrupt(ReplyCorruption::kBadChecksum); }},
      {"drop", "Drop",
       [](FaultRule& r) { r.connectionFault(ConnectionFault::kCloseAfterRequest); }},
      {"error", "Error", [](FaultRule& r) { r.deviceError("01"); }},
  };
  return kFaults;
}

// One request the register received: its command, its first field (to read the table) and
// which request of that command it was.
struct Frame {
  int command = 0;
  std::string sub;
  int occurrence = 0;
};

inline std::vector<Frame> framesReceived(const RegisterEmulator& emulator) {
  std::vector<Frame> frames;
  std::map<int, int> seen;
  for (const auto& r : emulator.requests()) {
    Frame frame;
    frame.command = r.command;
    frame.sub = r.fields.empty() ? std::string() : r.fields[0];
    frame.occurrence = ++seen[r.command];
    frames.push_back(frame);
  }
  return frames;
}

// The fault on the occurrence-th request of the frame's command from now on.
inline void playFault(RegisterEmulator& emulator, const Frame& frame, const Fault& fault) {
  FaultRule rule = FaultRule::on(static_cast<std::uint8_t>(frame.command));
  rule.nth(frame.occurrence);
  fault.apply(rule);
  emulator.addFault(rule);
}

inline std::string frameName(const Frame& frame) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X", frame.command);
  std::string name = text;
  // Commands whose first field says what is asked or written.
  if (frame.command == 0x02 || frame.command == 0x78 || frame.command == 0x11 ||
      frame.command == 0x12) {
    name += "/" + frame.sub;
  }
  return name;
}

// One run of an operation as its cell of the matrix.
struct Run {
  std::string cell;        // the verdict's short text
  bool violation = false;  // the cell breaks a rule
  std::string message;     // the driver's text, for the failure report
  std::vector<Frame> frames;  // what the register received during the operation
};

// Plays `fault` at every frame of a clean run of `run` in turn and prints the column under
// `title`. `run(nullptr, nullptr)` is the clean run, whose cell must be "S" (done once,
// success); every other cell that breaks a rule is added as a failure.
inline void playColumn(const std::string& title, const Fault& fault,
                       const std::function<Run(const Frame*, const Fault*)>& run) {
  const Run clean = run(nullptr, nullptr);
  if (clean.violation || clean.cell != "S") {
    ADD_FAILURE() << title << ": the clean run gives " << clean.cell << " (" << clean.message
                  << ")";
    return;
  }
  std::vector<std::string> violations;
  std::printf("\n== %s, fault %s: %zu frames\n%-4s %-10s %s\n", title.c_str(), fault.name,
              clean.frames.size(), "#", "frame", "result");
  for (std::size_t i = 0; i < clean.frames.size(); ++i) {
    const Frame& frame = clean.frames[i];
    const Run faulty = run(&frame, &fault);
    std::printf("%-4zu %-10s %s\n", i + 1, frameName(frame).c_str(), faulty.cell.c_str());
    if (faulty.violation) {
      violations.push_back(title + " frame " + std::to_string(i + 1) + " " + frameName(frame) +
                           " " + fault.name + ": " + faulty.cell + " (" + faulty.message + ")");
    }
  }
  std::fflush(stdout);
  for (const std::string& v : violations) ADD_FAILURE() << v;
}

}  // namespace zr24_fault_matrix
