// The device life cycle end to end against the emulated register: ConnectEquipment with its
// failures (3001-3006), the receipt-tape bit at connect, DisconnectEquipment with the park and
// 3007, EquipmentTest, a serial connect over a pseudo-terminal, several registers at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "transport/com_transport.h"
#include "transport/tcp_transport.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::ConnectEquipmentRequestDto;
using zr24_contracts::dto::DisconnectEquipmentRequestDto;
using zr24_contracts::dto::EquipmentTestRequestDto;
using zr24_driver_test::ProbeTransportFactory;
using zr24_driver_test::tcpConnectRequest;
using zr24_driver_test::TransportLog;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using EmulatorState = zr24_emulator::DeviceState;

using zr24_driver_test::kRegisterId;

// Each test gets a fresh emulator listening on loopback TCP and a DriverCore whose transports come
// from ProbeTransportFactory, all sharing log_, so a test can count creations, destructions,
// disconnects and deadline events. log_ is declared before core_ and members are initialised in
// declaration order, so the factory receives a live log.
class LifecycleTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an emulator
  // that failed to start.
  void SetUp() override { ASSERT_TRUE(emulator_.startTcp(&error_)) << error_; }

  // A new request is built on every call, so a test can change its copy without affecting later
  // connects.
  ConnectEquipmentRequestDto request() const { return tcpConnectRequest(emulator_.port()); }
  OperationResult connect() { return core_.connectEquipment(request()); }
  // The default id is the one the emulator reports at connect, as the first test checks, so these
  // helpers reach the session that connect() made.
  OperationResult disconnect(const std::string& deviceId = kRegisterId) {
    DisconnectEquipmentRequestDto request;
    request.deviceId = deviceId;
    return core_.disconnectEquipment(request);
  }
  OperationResult test(bool full, const std::string& deviceId = kRegisterId) {
    EquipmentTestRequestDto request;
    request.deviceId = deviceId;
    request.fullTest = full;
    return core_.equipmentTest(request);
  }
  // DriverCoreTestAccess reaches the core's registry and transport table directly, which lets
  // tests plant sessions and states that no public call produces.
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }
  std::size_t transports() const { return DriverCoreTestAccess::transportCount(core_); }
  // Nothing of a refused connect is left: no session, no transport, the link closed and
  // its deadline cleared before it was destroyed.
  void expectNothingLeft() {
    // The log is cumulative over the whole test, so created equal to destroyed means no transport
    // from any earlier connect in the same test is still alive either.
    EXPECT_EQ(0U, registry().size());
    EXPECT_EQ(0U, transports());
    EXPECT_EQ(log_->created, log_->destroyed);
    EXPECT_FALSE(log_->deadlineActive);
    // The size check guards the index size()-2 below, which would wrap around on an empty or
    // one-event log.
    ASSERT_GE(log_->events.size(), 2U);
    EXPECT_EQ("clear-deadline", log_->events[log_->events.size() - 2]);
    EXPECT_EQ("destroy", log_->events.back());
  }

  RegisterEmulator emulator_;
  // Shared with the probe factory, so the test and every probe transport read and write the same
  // counters and event list.
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  std::string error_;
};

TEST_F(LifecycleTest, ConnectRegistersAReadySession) {
  ConnectEquipmentRequestDto connectRequest = request();
  connectRequest.retryCount = 0;
  connectRequest.usePacketMode = false;
  connectRequest.syncDateTimeEnabled = false;
  connectRequest.timeoutMs = 900;
  // retryCount 0, packet mode off and clock sync off keep the connect to its smallest exchange, so
  // the three recorded requests below are the whole conversation.
  const OperationResult result = core_.connectEquipment(connectRequest);
  ASSERT_TRUE(result.ok) << result.code << " " << result.message;
  EXPECT_EQ(kRegisterId, result.value);

  const auto session = core_.getSession(kRegisterId);
  ASSERT_TRUE(session);
  EXPECT_EQ(DeviceState::kReady, session->state);
  EXPECT_EQ(OperationCode::kNone, session->operation);
  EXPECT_EQ("127.0.0.1", session->address);
  EXPECT_EQ(emulator_.port(), session->port);
  EXPECT_EQ(900, session->timeoutMs);
  EXPECT_EQ(3, session->retryCount);  // a request value below 1 becomes 3
  EXPECT_FALSE(session->usePacketMode);
  EXPECT_FALSE(session->syncDateTimeEnabled);
  EXPECT_FALSE(session->packetModeActive);
  EXPECT_EQ(0, session->lastErrorCode);
  EXPECT_EQ(1U, transports());

  // Probe, 0xA7 with the first packet id, then the print mask read and written.
  const auto requests = emulator_.requests();
  ASSERT_EQ(3U, requests.size());
  // requests() holds what the emulator parsed, and receivedCommands gives the command order, so
  // both the probe's packet id and the sequence probe, mask read, mask write are checked.
  EXPECT_EQ(0xA7, requests[0].command);
  EXPECT_EQ(0x20, requests[0].packetId);
  EXPECT_EQ((std::vector<int>{0xA7, 0x11, 0x12}),
            zr24_driver_test::receivedCommands(emulator_));
  EXPECT_EQ(1U, emulator_.counters().enqs);
  // The deadline lived for the connect only.
  EXPECT_EQ(1, log_->deadlinesSet);
  EXPECT_EQ(1, log_->deadlinesCleared);

  // Every connect starts the process-wide packet ids over.
  ASSERT_TRUE(test(true).ok);  // moves the packet ids on
  ASSERT_TRUE(disconnect().ok);
  // Clearing the records makes at(0) below the probe of the new connect rather than the first
  // connect's.
  emulator_.clearRecords();
  ASSERT_TRUE(connect().ok);
  // The same 0x20 as the first connect, although the full test in between used further packet ids.
  EXPECT_EQ(0x20, emulator_.requests().at(0).packetId);
}

TEST_F(LifecycleTest, ConnectUsesThreeAttemptsWhenAskedForNone) {
  // Every 0xA7 reply is a device error, so each attempt fails and the driver uses up all attempts
  // before giving up with 3006.
  emulator_.addFault(FaultRule::on(0xA7).every().deviceError("01", {}));
  ConnectEquipmentRequestDto connectRequest = request();
  connectRequest.retryCount = 0;
  const OperationResult result = core_.connectEquipment(connectRequest);
  EXPECT_EQ(3006, result.code);
  EXPECT_NE(std::string::npos, result.message.find("ZR24 error 0x01")) << result.message;
  // With retryCount 0 turned into 3 as in the previous test, one probe per attempt gives exactly
  // three 0xA7 requests.
  EXPECT_EQ(3, emulator_.timesReceived(0xA7));
  expectNothingLeft();
}

// The mask is kept as decimal text and only the bit worth 128 follows the mode: mode 1 or more
// sets it, 0 or less clears it, and the mask is written only when it changes. For example mask 144
// with mode 0 gives 144-128 = 16, mask 1 with mode 2 gives 129, and mask 144 with mode 7 is
// already set, so nothing is written.
TEST_F(LifecycleTest, ConnectSetsTheReceiptTapeBitFromTheMode) {
  const struct {
    const char* mask;
    int mode;
    std::vector<int> writes;
  } cases[] = {
      {"144", 0, {16}},  {"144", 1, {}}, {"144", 2, {}}, {"144", 7, {}},
      {"16", 0, {}},     {"16", 1, {144}}, {"16", -4, {}}, {"1", 2, {129}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " mode " << c.mode);
    emulator_.withState([&](EmulatorState& state) {
      // Setting key {1,0} is the mask the connect reads; the recorded writes are cleared so that
      // each case is checked against its own writes only.
      state.settings[{1, 0}] = c.mask;
      state.settingWrites.clear();
    });
    ConnectEquipmentRequestDto connectRequest = request();
    connectRequest.printDocOnReceiptPaper = c.mode;
    const OperationResult result = core_.connectEquipment(connectRequest);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(c.writes, emulator_.printMaskHistory());
    // The session keeps the mode clamped to 0, 1 or 2: -4 and 0 become 0, 7 becomes 2.
    EXPECT_EQ(c.mode <= 0 ? 0 : (c.mode == 1 ? 1 : 2),
              core_.getSession(kRegisterId)->printDocOnReceiptPaper);
    // A connected session would make the next case's connect fail with 3001, so each case ends
    // with a disconnect.
    ASSERT_TRUE(disconnect().ok);
  }
}

struct ConnectFailureCase {
  const char* name;
  const char* kind;
  int code;
  const char* message;  // null: the transport's or protocol's own text, not empty
};

// Transport kinds are matched exactly in lower case, so upper-case, mixed-case and unknown kinds
// are all refused with 3002 before any transport exists.
TEST_F(LifecycleTest, RefusedConnectsLeaveNothingBehind) {
  const ConnectFailureCase kinds[] = {
      {"upper-case COM", "COM", 3002, "Транспорт COM недоступен"},
      {"mixed-case Tcp", "Tcp", 3002, "Транспорт Tcp недоступен"},
      {"unknown", "udp", 3002, "Транспорт udp недоступен"},
  };
  for (const ConnectFailureCase& c : kinds) {
    SCOPED_TRACE(c.name);
    ConnectEquipmentRequestDto connectRequest = request();
    connectRequest.transportKind = c.kind;
    const OperationResult result = core_.connectEquipment(connectRequest);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.message, result.message);
  }
  // The factory made nothing for any refused kind, so no transport was created, connected or
  // destroyed.
  EXPECT_EQ(0, log_->created);

  // 0xA7 answers an empty identifier.
  emulator_.addFault(FaultRule::on(0xA7).replyWith({""}));
  OperationResult result = connect();
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("Failed to obtain EquipmentDeviceId from 0xA7", result.message);
  expectNothingLeft();

  // Writing the print mask fails.
  emulator_.clearFaults();
  // Probe and mask read succeed, but every write of the print mask fails, so the failure comes
  // after the link is already open.
  emulator_.addFault(FaultRule::on(0x12).every().deviceError("03", {}));
  result = connect();
  EXPECT_EQ(3006, result.code);
  EXPECT_NE(std::string::npos, result.message.find("ZR24 error 0x03")) << result.message;
  expectNothingLeft();
  // Every transport created so far was disconnected before it was destroyed, including the ones
  // from failures after the link opened.
  EXPECT_EQ(log_->created, log_->disconnects);

  // Nobody listens.
  emulator_.clearFaults();
  // With the emulator no longer accepting connections, the failure is at the transport level and
  // gets 3003 with the transport's own non-empty text.
  ASSERT_TRUE(emulator_.setListening(false, &error_)) << error_;
  result = connect();
  EXPECT_EQ(3003, result.code);
  EXPECT_FALSE(result.message.empty());
  expectNothingLeft();
}

TEST_F(LifecycleTest, SecondConnectOfTheSameRegisterIsRefused) {
  ASSERT_TRUE(connect().ok);
  // A busy state shows that the refusal below neither needs a ready session nor changes the
  // existing one.
  ASSERT_TRUE(registry().setState(kRegisterId, DeviceState::kBusy, OperationCode::kOpenShift));
  const int disconnectsBefore = log_->disconnects;
  const OperationResult result = connect();
  EXPECT_EQ(3001, result.code);
  EXPECT_EQ("Device session already exists", result.message);
  EXPECT_EQ(disconnectsBefore + 1, log_->disconnects);  // the new link was closed
  // The second connect did create, open and then close and destroy its own transport, while the
  // first one stays registered.
  EXPECT_EQ(2, log_->created);
  EXPECT_EQ(1, log_->destroyed);
  EXPECT_EQ(1U, transports());
  const auto session = core_.getSession(kRegisterId);
  EXPECT_EQ(DeviceState::kBusy, session->state);  // the old session is untouched
  // A disconnect needs no ready state.
  EXPECT_TRUE(disconnect().ok);
  EXPECT_EQ(0U, transports());
}

// The registry is keyed by the id each register reports, so a second emulator with another id
// gives a second independent session and transport.
TEST_F(LifecycleTest, SeveralRegistersAtOnce) {
  RegisterEmulator second;
  second.setRegisterId("ZR24EMU0000000000002");
  ASSERT_TRUE(second.startTcp(&error_)) << error_;
  ASSERT_TRUE(connect().ok);
  const OperationResult other = core_.connectEquipment(tcpConnectRequest(second.port()));
  ASSERT_TRUE(other.ok) << other.message;
  EXPECT_EQ("ZR24EMU0000000000002", other.value);
  EXPECT_EQ(2U, registry().size());
  EXPECT_EQ("PING_OK", test(false).value);
  EXPECT_EQ("PING_OK", test(false, other.value).value);
  // Disconnecting one register removes only its session and transport; the first register's
  // remain.
  ASSERT_TRUE(disconnect(other.value).ok);
  EXPECT_TRUE(core_.getSession(kRegisterId));
  EXPECT_EQ(1U, transports());
}

TEST_F(LifecycleTest, EquipmentTestShortAndFull) {
  ASSERT_TRUE(connect().ok);
  // The short test answers PING_OK, and the full test builds a text from the register's serial
  // number and firmware version.
  OperationResult result = test(false);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("PING_OK", result.value);
  result = test(true);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 3.4.7", result.value);
  EXPECT_EQ(0, emulator_.timesReceived(0x00));  // no status preparation

  // When the full test fails, the session goes back to ready with no operation, and the error code
  // and text are kept on it.
  emulator_.addFault(FaultRule::on(0x02).every().deviceError("03", {}));
  result = test(true);
  EXPECT_EQ(3006, result.code);
  auto session = core_.getSession(kRegisterId);
  EXPECT_EQ(DeviceState::kReady, session->state);
  EXPECT_EQ(OperationCode::kNone, session->operation);
  EXPECT_EQ(3006, session->lastErrorCode);
  EXPECT_EQ(result.message, session->lastErrorText);

  // An unknown device id is refused with 3005 before any exchange with a register.
  EXPECT_EQ(3005, test(false, "UNKNOWN").code);
  EXPECT_EQ("Device session is not found", test(false, "UNKNOWN").message);
}

TEST_F(LifecycleTest, FailedDisconnectKeepsSessionAndTransport) {
  ASSERT_TRUE(connect().ok);
  // The probe's disconnect now fails with this text, which the driver passes through unchanged as
  // the 3007 message.
  log_->failDisconnectWith = "close failed: 5 Input/output error";
  OperationResult result = disconnect();
  EXPECT_EQ(3007, result.code);
  EXPECT_EQ("close failed: 5 Input/output error", result.message);
  auto session = core_.getSession(kRegisterId);
  ASSERT_TRUE(session);
  // The session is kept in a disconnect-failed state with the transport still held, so the
  // disconnect can be retried.
  EXPECT_EQ(DeviceState::kDisconnectFailed, session->state);
  EXPECT_EQ(OperationCode::kDisconnectEquipment, session->operation);
  EXPECT_EQ(3007, session->lastErrorCode);
  EXPECT_EQ(1U, transports());

  // A session in this state is not ready, so the equipment test is refused with 3004, and a new
  // connect is refused with 3001 because the session still exists.
  result = test(false);
  EXPECT_EQ(3004, result.code);
  EXPECT_EQ("Device is not ready for equipment test", result.message);
  EXPECT_EQ(3001, connect().code);

  log_->failDisconnectWith.clear();
  // Once closing succeeds, the retried disconnect removes both session and transport, and a
  // further disconnect finds no session and gets 3005.
  EXPECT_TRUE(disconnect().ok);
  EXPECT_FALSE(core_.getSession(kRegisterId));
  EXPECT_EQ(0U, transports());
  EXPECT_EQ(3005, disconnect().code);
}

TEST_F(LifecycleTest, DisconnectWithoutTransportChangesNothing) {
  // A ready session planted without a transport: disconnect needs the transport instance, answers
  // 3002 and leaves the session as it was.
  DeviceSession orphan;
  orphan.deviceId = "ORPHAN";
  orphan.state = DeviceState::kReady;
  ASSERT_TRUE(registry().upsert(orphan));
  const OperationResult result = disconnect("ORPHAN");
  EXPECT_EQ(3002, result.code);
  EXPECT_EQ("Transport instance is not found", result.message);
  EXPECT_EQ(DeviceState::kReady, core_.getSession("ORPHAN")->state);
}

// Builds an open marking session with one entry, stored under its own marking code, so a reconnect
// can be checked to bring back exactly this entry.
MarkingKmSession sessionWithOneCode() {
  MarkingKmSession markingKm;
  markingKm.open = true;
  markingKm.lastMarkingCode =
      "MDEwNDYwNzQyODY3OTA5MDIxNmVKSWpvV0g1NERkVSA5MWZmZDAgOTJzejZrU1BpckFwZk1CZnR2TGJvRTFk";
  MarkingKmEntry entry;
  entry.guid = "2F6C1D1E-0000-4000-8000-000000000001";
  entry.markingCode = markingKm.lastMarkingCode;
  entry.resultCode = 15;
  entry.checking = true;
  markingKm.entries[entry.markingCode] = entry;
  return markingKm;
}

// A disconnect parks a non-empty marking session, and the next connect of the same register takes
// it back into the new session.
TEST_F(LifecycleTest, MarkingCodeSessionSurvivesAReconnect) {
  ASSERT_TRUE(connect().ok);
  ASSERT_TRUE(registry().updateMarkingKmSession(kRegisterId, sessionWithOneCode()));
  ASSERT_TRUE(disconnect().ok);
  ASSERT_TRUE(connect().ok);
  const MarkingKmSession back = core_.getSession(kRegisterId)->markingKm;
  EXPECT_TRUE(back.open);
  EXPECT_EQ(sessionWithOneCode().lastMarkingCode, back.lastMarkingCode);
  ASSERT_EQ(1U, back.entries.size());
  EXPECT_EQ(15, back.entries.begin()->second.resultCode);
  // After the connect the parked copy is gone, so taking it again finds nothing.
  EXPECT_FALSE(registry().takeParkedMarkingKm(kRegisterId));  // taken, not copied

  // A closed, empty session is not parked.
  ASSERT_TRUE(registry().updateMarkingKmSession(kRegisterId, MarkingKmSession{}));
  ASSERT_TRUE(disconnect().ok);
  EXPECT_FALSE(registry().takeParkedMarkingKm(kRegisterId));
}

// A connect that fails after the park was taken has to return it, or the next successful connect
// would start with an empty marking session.
TEST_F(LifecycleTest, FailedConnectPutsTheParkedSessionBack) {
  ASSERT_TRUE(connect().ok);
  ASSERT_TRUE(registry().updateMarkingKmSession(kRegisterId, sessionWithOneCode()));
  ASSERT_TRUE(disconnect().ok);

  emulator_.addFault(FaultRule::on(0x12).every().deviceError("03", {}));
  // Mask 16 with mode 1 needs a write to 144, as in the mask table above, so the failing 0x12 is
  // actually reached and fails the connect.
  emulator_.withState([](EmulatorState& state) { state.settings[{1, 0}] = "16"; });
  ConnectEquipmentRequestDto connectRequest = request();
  connectRequest.printDocOnReceiptPaper = 1;
  ASSERT_EQ(3006, core_.connectEquipment(connectRequest).code);

  emulator_.clearFaults();
  ASSERT_TRUE(core_.connectEquipment(connectRequest).ok);
  const MarkingKmSession back = core_.getSession(kRegisterId)->markingKm;
  EXPECT_TRUE(back.open);
  EXPECT_EQ(1U, back.entries.size());
}

// The default factory makes only the exact lower-case kinds "tcp" and "com", each unconnected;
// every other spelling, including one with a trailing space, gives null.
TEST(DefaultTransportFactory, MakesExactlyTcpAndCom) {
  const DefaultTransportFactory factory;
  const auto tcp = factory.create("tcp");
  ASSERT_NE(nullptr, dynamic_cast<zr24_transport::TcpTransport*>(tcp.get()));
  EXPECT_FALSE(tcp->isConnected());
  const auto com = factory.create("com");
  ASSERT_NE(nullptr, dynamic_cast<zr24_transport::ComTransport*>(com.get()));
  EXPECT_FALSE(com->isConnected());
  for (const char* kind : {"COM", "Tcp", "", "tcp ", "serial"}) {
    EXPECT_EQ(nullptr, factory.create(kind)) << kind;
  }
}

// Destroying DriverCore destroys its transports without calling disconnect on them; the inner
// block makes the core go away before the counters are read.
TEST(DriverCoreLifetime, DestroysTransportsWithoutDisconnecting) {
  RegisterEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.startTcp(&error)) << error;
  auto log = std::make_shared<TransportLog>();
  {
    DriverCore core(std::make_shared<ProbeTransportFactory>(log));
    ASSERT_TRUE(core.connectEquipment(tcpConnectRequest(emulator.port())).ok);
  }
  EXPECT_EQ(1, log->destroyed);
  EXPECT_EQ(0, log->disconnects);
}

// A null factory makes the core use the default factory, so this connect goes through the real
// serial transport to the emulator's pseudo-terminal.
TEST(LifecycleOverSerial, ConnectsTestsAndDisconnectsAPseudoTerminal) {
  RegisterEmulator emulator;
  std::string error;
  ASSERT_TRUE(emulator.startPty(&error)) << error;
  DriverCore core(nullptr);  // the default factory
  ConnectEquipmentRequestDto request;
  request.transportKind = "com";
  request.serialPort = emulator.ptyPath();
  request.serialBaudRate = 19200;
  request.timeoutMs = 1000;
  request.retryCount = 2;
  const OperationResult connected = core.connectEquipment(request);
  ASSERT_TRUE(connected.ok) << connected.message;
  const auto session = core.getSession(connected.value);
  // For a serial link the session keeps the device path as the address and the baud rate in the
  // port field.
  EXPECT_EQ(emulator.ptyPath(), session->address);
  EXPECT_EQ(19200, session->port);
  int baud = 0, dataBits = 0, parity = 0, stopBits = 0;
  // The line settings are read back from the emulator's side of the pseudo-terminal, showing what
  // the serial transport actually configured.
  ASSERT_TRUE(emulator.ptyLineSettings(&baud, &dataBits, &parity, &stopBits));
  EXPECT_EQ(19200, baud);
  EXPECT_EQ(1, stopBits);

  EquipmentTestRequestDto testRequest;
  testRequest.deviceId = connected.value;
  testRequest.fullTest = true;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 3.4.7",
            core.equipmentTest(testRequest).value);
  DisconnectEquipmentRequestDto disconnectRequest;
  disconnectRequest.deviceId = connected.value;
  EXPECT_TRUE(core.disconnectEquipment(disconnectRequest).ok);
}

}  // namespace
}  // namespace zr24_driver
