// A register emulator with one connected register, driven through OperationHandler::execute
// as the add-in drives it, for the tests of the fiscal operations: request documents, the
// output document's attributes, the commands the register received, the session.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver_test {

// The failure log of the dispatcher goes to a home folder of the test program's own, set
// before the logger is first used.
inline void installTemporaryLogHome() {
  static const zr24_test::TempFolder home("zr24-fiscal-ops");
  ::setenv("HOME", home.path().c_str(), 1);
}

// The attributes of the output document's Parameters element, or of the Parameters element
// inside the named child group (CountersOperationType1 ...).
inline std::map<std::string, std::string> outputParameters(const std::string& output,
                                                           const char* group = nullptr) {
  pugi::xml_document doc;
  std::map<std::string, std::string> values;
  if (!doc.load_string(output.c_str())) return values;
  pugi::xml_node parameters = doc.child("OutputParameters").child("Parameters");
  if (group != nullptr) parameters = parameters.child(group).child("Parameters");
  for (const pugi::xml_attribute& attribute : parameters.attributes()) {
    values[attribute.name()] = attribute.value();
  }
  return values;
}

// A number written by the driver, read without the process locale.
inline double amountOf(const std::string& text) {
  double value = -1.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// One command as the register received it.
struct Sent {
  int command = 0;
  std::vector<std::string> fields;
  bool operator==(const Sent& other) const {
    return command == other.command && fields == other.fields;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  out << std::hex << "0x" << sent.command << std::dec << " {";
  for (const std::string& field : sent.fields) out << '"' << field << "\" ";
  return out << "}";
}

// The names every fiscal-operation test uses.
using zr24_driver::DeviceSession;
using zr24_driver::DeviceState;
using zr24_driver::OperationCode;
using zr24_driver::OperationExecutionResult;
using zr24_emulator::toCp866;
using EmulatorState = zr24_emulator::DeviceState;
namespace operations = zr24_driver::operations;

// Command codes the tests look for among what the register received.
inline constexpr int kCmdRegisterData = 0x02;
inline constexpr int kCmdWriteSetting = 0x12;
inline constexpr int kCmdSetClock = 0x14;
inline constexpr int kCmdCloseShift = 0x21;
inline constexpr int kCmdOpenShift = 0x23;
inline constexpr int kCmdSettlementsReport = 0x59;
inline constexpr int kCmdFnData = 0x78;
// The words by which an answer says that a command may have been carried out.
inline constexpr char kMayHaveHappened[] = "могла быть выполнена";
// The PU mask of the emulator (144) after the connect cleared bit 7 (mode 0), and with it set.
inline constexpr int kMaskPrinted = 16;
inline constexpr int kMaskSuppressed = 144;

class FiscalOperationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installTemporaryLogHome(); }

  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    const zr24_driver::OperationResult connected =
        core_.connectEquipment(tcpConnectRequest(emulator_.port()));
    ASSERT_TRUE(connected.ok) << connected.message;
    deviceId_ = connected.value;
    // A registered fiscal storage that the status words show as usable.
    emulator_.withState([](zr24_emulator::DeviceState& state) {
      zr24_emulator::syncStatusWords(state);
    });
    emulator_.clearRecords();
  }

  // Runs the operation with a request document <root version="1.0" deviceId="..." attrs/>.
  zr24_driver::OperationExecutionResult run(const zr24_driver::OperationDescriptor& descriptor,
                                            const std::string& root,
                                            const std::string& attributes = "") {
    return handler_.execute(descriptor, "<" + root + " version=\"1.0\" deviceId=\"" +
                                            deviceId_ + "\" " + attributes + "/>");
  }

  zr24_driver::DeviceSession session() { return *core_.getSession(deviceId_); }
  void changeSession(const std::function<void(zr24_driver::DeviceSession&)>& change) {
    zr24_driver::DeviceRegistry& registry = zr24_driver::DriverCoreTestAccess::registry(core_);
    zr24_driver::DeviceSession copy = *registry.get(deviceId_);
    change(copy);
    registry.upsert(copy);
  }
  void changeRegister(const std::function<void(zr24_emulator::DeviceState&)>& change) {
    emulator_.withState([&change](zr24_emulator::DeviceState& state) {
      change(state);
      zr24_emulator::syncStatusWords(state);
    });
  }
  zr24_emulator::DeviceState registerState() const { return emulator_.stateSnapshot(); }
  // The register information as if read from a register with this firmware; none when empty.
  void setFirmware(const std::string& firmware) {
    changeSession([&firmware](zr24_driver::DeviceSession& s) {
      s.kktInfo = {};
      s.kktInfo.firmwareVersion = firmware;
      s.kktInfo.loaded = !firmware.empty();
    });
  }
  // The session ready again, with no operation left marked as running.
  void expectReadyWithoutOperation() {
    const zr24_driver::DeviceSession current = session();
    EXPECT_EQ(zr24_driver::DeviceState::kReady, current.state);
    EXPECT_EQ(zr24_driver::OperationCode::kNone, current.operation);
  }

  // Every command received since the last clearRecords, in order.
  std::vector<Sent> sent() const {
    std::vector<Sent> all;
    for (const auto& request : emulator_.requests()) all.push_back({request.command, request.fields});
    return all;
  }
  // Only the commands with these codes.
  std::vector<Sent> sent(std::vector<int> commands) const {
    std::vector<Sent> some;
    for (const Sent& one : sent()) {
      for (int command : commands) {
        if (one.command == command) some.push_back(one);
      }
    }
    return some;
  }
  int timesSent(std::uint8_t command) const { return emulator_.timesReceived(command); }
  // The position of the first command with this code and first field; -1 when none came.
  int positionOf(int command, const std::string& firstField = {}) const {
    const std::vector<Sent> all = sent();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].command != command) continue;
      if (!firstField.empty() && (all[i].fields.empty() || all[i].fields[0] != firstField)) {
        continue;
      }
      return static_cast<int>(i);
    }
    return -1;
  }
  // The clock set once and the bit of table 8 written, both before the shift command: the
  // steps of an OpenShift on a register whose clock is off and whose firmware wants the bit.
  void expectClockSetAndTableBitWrittenBeforeOpenShift() const {
    EXPECT_EQ(1, timesSent(kCmdSetClock));
    EXPECT_LT(positionOf(kCmdSetClock), positionOf(kCmdOpenShift));
    const int tableWrite = positionOf(kCmdWriteSetting, "8");
    ASSERT_GE(tableWrite, 0);
    EXPECT_EQ((std::vector<std::string>{"8", "0", "8"}), sent()[tableWrite].fields);
    EXPECT_LT(tableWrite, positionOf(kCmdOpenShift));
  }

  zr24_emulator::RegisterEmulator emulator_;
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  zr24_driver::DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  zr24_driver::OperationHandler handler_{&core_};
  std::string deviceId_;
  std::string error_;
};

}  // namespace zr24_driver_test
