// The service documents, text documents and register data end to end: request documents as
// the add-in writes them go through OperationHandler::execute to the core and the emulated
// register; the tests look at the wire, the register's state and the output documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_driver_test::ProbeTransportFactory;
using zr24_driver_test::TransportLog;
using zr24_emulator::FaultRule;
using zr24_emulator::RecordedRequest;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::ReplyTiming;
using zr24_emulator::toCp866;
using EmulatorState = zr24_emulator::DeviceState;
using zr24_transport::FailureKind;
using zr24_transport::failureKindName;

// The dispatcher logs every failure: into a home folder of this test program.
class LogHome {
 public:
  static void install() {
    static const zr24_test::TempFolder home("zr24-service-ops");
    ::setenv("HOME", home.path().c_str(), 1);
  }
};

// The value of one attribute of a one-line document; "<absent>" when it is not there.
std::string attribute(const std::string& document, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = document.find(key);
  if (at == std::string::npos) return "<absent>";
  const std::size_t start = at + key.size();
  return document.substr(start, document.find('"', start) - start);
}

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

class ServiceOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LogHome::install(); }

  void SetUp() override { startRegister(emulator_); }

  // A registered fiscal storage, an open shift, firmware that prints copies.
  void startRegister(RegisterEmulator& emulator) {
    ASSERT_TRUE(emulator.startTcp(&error_)) << error_;
    emulator.withState([](EmulatorState& state) {
      state.firmwareVersion = "665.4.35";
      state.model.shiftOpen = true;
      state.model.strict = true;
      zr24_emulator::syncStatusWords(state);
      // The settings cells the register information is read from.
      for (const auto& cell : {std::make_pair(30, 0), std::make_pair(30, 1), std::make_pair(30, 2),
                               std::make_pair(30, 3), std::make_pair(85, 0), std::make_pair(70, 0),
                               std::make_pair(81, 0), std::make_pair(71, 0), std::make_pair(83, 0),
                               std::make_pair(82, 0)}) {
        state.settings[cell] = "";
      }
    });
  }

  void connect(bool packetMode = true, int printDocOnReceiptPaper = 0) {
    const std::string request =
        "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" address=\"127.0.0.1\" "
        "port=\"" +
        std::to_string(emulator_.port()) +
        "\" timeoutMs=\"1500\" retryCount=\"2\" usePacketMode=\"" +
        (packetMode ? "true" : "false") + "\" printDocOnReceiptPaper=\"" +
        std::to_string(printDocOnReceiptPaper) + "\"/>";
    const OperationExecutionResult connected =
        handler_.execute(operations::kConnectEquipment, request);
    ASSERT_TRUE(connected.ok) << connected.message;
    deviceId_ = connected.output;
    emulator_.clearRecords();
  }

  // Disconnects the register when it is connected and connects it again.
  void reconnect(bool packetMode) {
    if (!deviceId_.empty()) {
      const OperationExecutionResult gone = handler_.execute(
          operations::kDisconnectEquipment,
          "<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"" + deviceId_ + "\"/>");
      ASSERT_TRUE(gone.ok) << gone.message;
    }
    connect(packetMode);
  }

  OperationExecutionResult run(const OperationDescriptor& descriptor, const std::string& root,
                               const std::string& attributes = {},
                               const std::string& body = {}) {
    std::string request = "<" + root + " version=\"1.0\" deviceId=\"" + deviceId_ + "\"" +
                          (attributes.empty() ? "" : " " + attributes);
    request += body.empty() ? "/>" : ">" + body + "</" + root + ">";
    return handler_.execute(descriptor, request);
  }

  // The requests of one command, in order.
  std::vector<RecordedRequest> sentOf(int command) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : emulator_.requests()) {
      if (request.command == command) found.push_back(request);
    }
    return found;
  }
  int sent(int command) const { return static_cast<int>(sentOf(command).size()); }
  EmulatorState state() const { return emulator_.stateSnapshot(); }
  DeviceSession session() { return *core_.getSession(deviceId_); }
  void expectReady(int lastError) {
    const DeviceSession current = session();
    EXPECT_EQ(DeviceState::kReady, current.state);
    EXPECT_EQ(OperationCode::kNone, current.operation);
    EXPECT_FALSE(current.packetModeActive);
    EXPECT_EQ(lastError, current.lastErrorCode);
  }

  RegisterEmulator emulator_;
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  OperationHandler handler_{&core_};
  std::string deviceId_;
  std::string error_;
};

// ---- X-report, cash drawer ----

TEST_F(ServiceOperationsTest, XReportPrintsWithTheDefaultOperatorAndPutsTheTapeBitBack) {
  connect();
  // Connecting cleared bit 7 of the PU mask (144 = 0x90): documents go on the tape.
  ASSERT_EQ((std::vector<int>{144 & ~0x80}), emulator_.printMaskHistory());
  const OperationExecutionResult result = run(operations::kPrintXReport, "PrintXReportRequest",
                                              "cashierInn=\"123456789047\" printRequired=\"false\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("", result.output);
  EXPECT_EQ(1, state().model.xReports);
  const std::vector<RecordedRequest> reports = sentOf(0x20);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(toCp866("123456789047&Администратор"), reports[0].fields.at(0));
  // printRequired false keeps the report off the tape (bit 7 set), then the bit goes back.
  EXPECT_EQ((std::vector<int>{16, 144, 16}), emulator_.printMaskHistory());
  expectReady(0);

  const OperationExecutionResult badInn =
      run(operations::kPrintXReport, "PrintXReportRequest", "cashierInn=\"12345\"");
  EXPECT_EQ(2033, badInn.code);
  EXPECT_EQ("Некорректный ИНН кассира", badInn.message);
  EXPECT_EQ(1, sent(0x20));
  expectReady(0);
}

TEST_F(ServiceOperationsTest, CashDrawerGetsItsPulseAndLeavesTheTapeBitAlone) {
  connect();
  const OperationExecutionResult result =
      run(operations::kOpenCashDrawer, "OpenCashDrawerRequest");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ((std::vector<int>{150}), state().registerData.drawerOpenings);
  ASSERT_EQ(1, sent(0x80));
  EXPECT_EQ((std::vector<std::string>{"150"}), sentOf(0x80)[0].fields);
  EXPECT_EQ(0, sent(0x11));
  EXPECT_EQ(0, sent(0x12));

  emulator_.addFault(FaultRule::on(0x80).every().deviceError("03"));
  const OperationExecutionResult refused =
      run(operations::kOpenCashDrawer, "OpenCashDrawerRequest");
  EXPECT_EQ(3006, refused.code);
  EXPECT_EQ(OperationErrorLayer::kCore, refused.layer);
  expectReady(3006);
}

// ---- Cash in and out ----

TEST_F(ServiceOperationsTest, CashInAndOutMoveTheDrawerOnceEach) {
  connect();
  const struct {
    const char* amount;
    int documentType;
    const char* wireAmount;
    double drawerAfter;
  } cases[] = {
      {"1000.50", 4, "1000.5", 1000.50},
      {"-300", 5, "300", 700.50},
      {"0", 4, "0", 700.50},
  };
  int documents = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    emulator_.clearRecords();
    if (std::string(c.amount) == "0") {
      emulator_.withState([](EmulatorState& s) { s.model.strict = false; });
    }
    const OperationExecutionResult result = run(
        operations::kCashInOutcome, "CashInOutcomeRequest",
        std::string("amount=\"") + c.amount + "\" cashierName=\"Иванов\" printRequired=\"true\"");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ("", result.output);
    ++documents;
    const EmulatorState after = state();
    ASSERT_EQ(static_cast<std::size_t>(documents), after.model.closedDocuments.size());
    EXPECT_EQ(c.documentType, after.model.closedDocuments.back().document.type);
    EXPECT_NEAR(c.drawerAfter, after.model.cashInDrawer, 0.001);
    EXPECT_FALSE(after.model.document.has_value());
    // Balance first, then open, amount and close, each once; no cancel.
    std::vector<int> commands;
    for (const RecordedRequest& r : emulator_.requests()) {
      if (r.command == 0x02 || r.command >= 0x30) commands.push_back(r.command);
    }
    EXPECT_EQ((std::vector<int>{0x02, 0x30, 0x48, 0x31}), commands);
    EXPECT_EQ("7", sentOf(0x02).at(0).fields.at(0));
    EXPECT_EQ(std::to_string(c.documentType), sentOf(0x30).at(0).fields.at(0));
    EXPECT_EQ(toCp866("Иванов"), sentOf(0x30).at(0).fields.at(2));
    EXPECT_EQ(c.wireAmount, sentOf(0x48).at(0).fields.at(1));
    expectReady(0);
  }
}

// The core's answer record: the sign of the amount decides, isCashIn is not read.
TEST_F(ServiceOperationsTest, CashRecordFollowsTheSignAndRefusesAmountsThatAreNoNumbers) {
  connect();
  emulator_.withState([](EmulatorState& s) { s.model.cashInDrawer = 500; });
  zr24_contracts::dto::CashInOutcomeRequestDto request;
  request.deviceId = deviceId_;
  request.isCashIn = true;
  request.amount = -100;
  const auto out = core_.cashInOutcome(request);
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_TRUE(out.data.success);
  EXPECT_EQ("CASH_OUTCOME", out.data.operationType);
  EXPECT_EQ(-100, out.data.amount);
  EXPECT_EQ("CASH_IN_OUTCOME_DONE", out.data.message);
  EXPECT_NEAR(400, state().model.cashInDrawer, 0.001);

  emulator_.clearRecords();
  for (double amount : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    request.amount = amount;
    const auto refused = core_.cashInOutcome(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(2017, refused.code);
    EXPECT_FALSE(refused.data.success);
  }
  // Through the dispatcher the reader refuses such an amount first.
  EXPECT_EQ(OperationErrorLayer::kContract,
            run(operations::kCashInOutcome, "CashInOutcomeRequest", "amount=\"nan\"").layer);
  EXPECT_TRUE(emulator_.requests().empty());

  // The cashier INN is checked after the status preparation, before the document.
  request.amount = 10;
  request.cashierInn = "77";
  const auto badInn = core_.cashInOutcome(request);
  EXPECT_EQ(2033, badInn.code);
  EXPECT_EQ(0, sent(0x30));
  EXPECT_EQ(0, sent(0x12));
  expectReady(0);
}

// A cash document whose commands fail or whose close reply is lost: answered exactly as it
// ended on the register, never sent twice, never left open.
TEST_F(ServiceOperationsTest, CashDocumentFailuresAnswerWhatTheRegisterDid) {
  connect();
  // How many status reads an undisturbed cash-in makes (all before its close).
  zr24_contracts::dto::CashInOutcomeRequestDto request;
  request.deviceId = deviceId_;
  request.amount = 1;
  ASSERT_TRUE(core_.cashInOutcome(request).ok);
  const int statusReads = emulator_.timesReceived(0x00);
  request.amount = 250;

  // kFailed: nothing was done, and the register did not refuse (a reply was lost).
  enum Expect { kDone, kFailed, kRefused, kMaybe };
  const struct {
    const char* name;
    FaultRule fault;
    bool statusUnreadable;
    Expect expect;
    int cancels;
    double drawerAfter;
  } cases[] = {
      {"close reply lost, document registered", FaultRule::on(0x31).nth(1).silent(), false,
       kDone, 0, 250},
      {"close reply lost, close not carried out",
       FaultRule::on(0x31).nth(1).silent().notExecuted(), false, kFailed, 1, 0},
      {"close reply lost, status unreadable", FaultRule::on(0x31).nth(1).silent(), true, kMaybe,
       0, 250},
      {"close refused", FaultRule::on(0x31).nth(1).deviceError("01"), false, kRefused, 1, 0},
      {"amount refused", FaultRule::on(0x48).nth(1).deviceError("03"), false, kRefused, 1, 0},
      {"amount reply lost", FaultRule::on(0x48).nth(1).silent(), false, kFailed, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearFaults();
    emulator_.withState([](EmulatorState& s) {
      s.model.cashInDrawer = 0;
      s.model.cancelledDocuments = 0;
    });
    emulator_.clearRecords();
    emulator_.addFault(c.fault);
    if (c.statusUnreadable) {
      emulator_.addFault(FaultRule::on(0x00).nth(statusReads + 1).repeat(10).silent());
    }
    const auto result = core_.cashInOutcome(request);
    const EmulatorState after = state();
    EXPECT_EQ(1, emulator_.timesReceived(0x30));
    EXPECT_EQ(1, emulator_.timesReceived(0x48));
    EXPECT_LE(emulator_.timesReceived(0x31), 1);
    EXPECT_EQ(c.cancels, emulator_.timesReceived(0x32));
    EXPECT_EQ(c.cancels, after.model.cancelledDocuments);
    EXPECT_FALSE(after.model.document.has_value());
    EXPECT_NEAR(c.drawerAfter, after.model.cashInDrawer, 0.001);
    const FailureKind kind = result.failureKind;
    switch (c.expect) {
      case kDone:
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_EQ("CASH_IN", result.data.operationType);
        EXPECT_EQ(FailureKind::kNone, kind) << failureKindName(kind);
        break;
      case kFailed:
      case kRefused:
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(3006, result.code);
        EXPECT_EQ(std::string::npos, result.message.find("могли быть выполнены")) << result.message;
        if (c.expect == kRefused) {
          EXPECT_EQ(FailureKind::kRefusedByRegister, kind) << failureKindName(kind);
        } else {
          EXPECT_NE(FailureKind::kNone, kind);
          EXPECT_NE(FailureKind::kRefusedByRegister, kind);
          EXPECT_NE(FailureKind::kOutcomeUnknown, kind);
        }
        break;
      case kMaybe:
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(3006, result.code);
        EXPECT_NE(std::string::npos, result.message.find("могли быть выполнены")) << result.message;
        EXPECT_EQ(FailureKind::kOutcomeUnknown, kind) << failureKindName(kind);
        break;
    }
    EXPECT_EQ(DeviceState::kReady, session().state);
    // Only when the register could not be asked may the document still be open, as far as
    // the driver knows: then the next status resolution must cancel whatever is.
    EXPECT_EQ(c.statusUnreadable, session().documentAbandoned);
  }
}

// The close neither carried out nor answered, and the register not reachable for its status:
// 1C hears that the cash-in may have been done. The paid document left open is cancelled by
// the next cash-in's status resolution, not closed, so the register holds the second one only:
// from the same add-in object, and from a new one (a new 1C process: the first object
// destroyed with or without DisconnectEquipment, its mark left in the folder they share).
TEST_F(ServiceOperationsTest, CashDocumentLeftOpenUnreadIsCancelledByTheNextOperation) {
  enum class Then { kSameObject, kNewObject, kNewObjectAfterDisconnect };
  for (Then then : {Then::kSameObject, Then::kNewObject, Then::kNewObjectAfterDisconnect}) {
    SCOPED_TRACE(then == Then::kSameObject  ? "same object"
                 : then == Then::kNewObject ? "new object"
                                            : "new object after a disconnect");
    zr24_test::TempFolder marks("zr24-marks");
    RegisterEmulator emulator;
    startRegister(emulator);
    auto core = std::make_unique<DriverCore>(nullptr, marks.path());
    auto request = zr24_driver_test::tcpConnectRequest(emulator.port());
    request.timeoutMs = 400;
    const OperationResult connected = core->connectEquipment(request);
    ASSERT_TRUE(connected.ok) << connected.message;
    const std::string deviceId = connected.value;

    zr24_contracts::dto::CashInOutcomeRequestDto cashIn;
    cashIn.deviceId = deviceId;
    cashIn.amount = 1;
    ASSERT_TRUE(core->cashInOutcome(cashIn).ok);
    const int statusReads = emulator.timesReceived(0x00);
    emulator.withState([](EmulatorState& s) { s.model.cashInDrawer = 0; });
    cashIn.amount = 250;
    emulator.addFault(FaultRule::on(0x31).nth(1).silent().notExecuted());
    emulator.addFault(FaultRule::on(0x00).nth(statusReads + 1).repeat(10).silent());
    const auto maybe = core->cashInOutcome(cashIn);
    EXPECT_FALSE(maybe.ok);
    EXPECT_NE(std::string::npos, maybe.message.find("могли быть выполнены")) << maybe.message;
    ASSERT_TRUE(emulator.stateSnapshot().model.document.has_value());

    emulator.clearFaults();
    if (then != Then::kSameObject) {
      if (then == Then::kNewObjectAfterDisconnect) {
        ASSERT_TRUE(core->disconnectEquipment({deviceId}).ok);
      }
      core = std::make_unique<DriverCore>(nullptr, marks.path());
      ASSERT_TRUE(core->connectEquipment(request).ok);
    }
    const auto again = core->cashInOutcome(cashIn);
    ASSERT_TRUE(again.ok) << again.message;
    const EmulatorState after = emulator.stateSnapshot();
    EXPECT_EQ(1, after.model.cancelledDocuments);
    EXPECT_NEAR(250, after.model.cashInDrawer, 0.001);
    EXPECT_FALSE(core->getSession(deviceId)->documentAbandoned);
    EXPECT_TRUE(std::filesystem::is_empty(marks.path()));
  }
}

// The balance is read with "." whatever the process locale says about decimal points.
TEST_F(ServiceOperationsTest, LostCloseIsSettledByTheBalanceUnderACommaLocale) {
  if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "ru_RU.utf8") == nullptr) {
    GTEST_SKIP() << "no ru_RU locale on this machine";
  }
  connect();
  emulator_.withState([](EmulatorState& s) { s.model.cashInDrawer = 1234.56; });
  emulator_.addFault(FaultRule::on(0x31).nth(1).silent());
  zr24_contracts::dto::CashInOutcomeRequestDto request;
  request.deviceId = deviceId_;
  request.amount = 0.45;
  const auto result = core_.cashInOutcome(request);
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_NEAR(1235.01, state().model.cashInDrawer, 0.001);
  EXPECT_EQ(0, emulator_.timesReceived(0x32));
}

// ---- Check copy ----

TEST_F(ServiceOperationsTest, CheckCopyOfDocumentNIsPrintedOnTheTapeFromFirmware665_4_35) {
  connect(true, 1);  // mode 1 would keep every other document off the tape
  emulator_.withState([](EmulatorState& s) { s.model.fnDocumentNumber = 12; });
  const OperationExecutionResult result =
      run(operations::kPrintCheckCopy, "PrintCheckCopyRequest", "checkNumber=\"7\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ((std::vector<int>{7}), state().model.copiesPrinted);
  EXPECT_EQ("7", sentOf(0x99).at(0).fields.at(0));
  // Mode 1 keeps bit 7 set (144 = 0x90); the copy clears it and puts it back.
  EXPECT_EQ((std::vector<int>{16, 144}), emulator_.printMaskHistory());
  // The status was read before the register information.
  const std::vector<int> commands = zr24_driver_test::receivedCommands(emulator_);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(0x00, commands.front());
  EXPECT_TRUE(session().kktInfo.loaded);
  EXPECT_EQ("665.4.35", session().kktInfo.firmwareVersion);
  EXPECT_FALSE(session().kktInfo.ffdVersionFn.empty());
  expectReady(0);
}

TEST_F(ServiceOperationsTest, CheckCopyRefusals) {
  // Number 0 is refused before the session is looked for.
  const OperationExecutionResult zero = handler_.execute(
      operations::kPrintCheckCopy,
      "<PrintCheckCopyRequest version=\"1.0\" deviceId=\"nobody\" checkNumber=\"0\"/>");
  EXPECT_EQ(2017, zero.code);
  EXPECT_EQ("Номер документа должен быть больше '0'", zero.message);

  emulator_.withState([](EmulatorState& s) { s.firmwareVersion = "665.4.34"; });
  connect();
  const OperationExecutionResult old =
      run(operations::kPrintCheckCopy, "PrintCheckCopyRequest", "checkNumber=\"1\"");
  EXPECT_EQ(2017, old.code);
  EXPECT_EQ("Для печати копии чека требуется прошивка ККТ версии 665.4.35 или выше. "
            "Обновите прошивку.",
            old.message);
  EXPECT_EQ(0, sent(0x99));
  expectReady(2017);
}

TEST_F(ServiceOperationsTest, CheckCopyWithoutFiscalStoragePrintsNothing) {
  emulator_.withState([](EmulatorState& s) {
    s.model.shiftOpen = false;
    s.model.fnPhase = zr24_emulator::FnPhase::kNotRegistered;
    zr24_emulator::syncStatusWords(s);
  });
  connect();
  const OperationExecutionResult result =
      run(operations::kPrintCheckCopy, "PrintCheckCopyRequest", "checkNumber=\"3\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0, sent(0x99));
  EXPECT_EQ(0, sent(0x12));
  EXPECT_TRUE(session().kktInfo.ffdVersionFn.empty());
}

// ---- Text documents ----

const std::string kLongCyrillic =
    "Товар: молоко пастеризованное 3,2% жирности, бутылка стеклянная 1 литр, производитель "
    "ООО Ромашка";  // 96 characters

std::string textDocumentBody(const std::string& barcodeData) {
  return "<Line type=\"TextString\" data=\"" + kLongCyrillic +
         "\"/><Line type=\"Barcode\" barcodeType=\"EAN-13\" data=\"" + barcodeData +
         "\"/><Line type=\"TextString\" data=\"\"/><Line type=\"TextString\" data=\"a&#13;&#10;b\"/>";
}

TEST_F(ServiceOperationsTest, TextDocumentWithAndWithoutPacketMode) {
  for (const bool packetMode : {true, false}) {
    SCOPED_TRACE(packetMode ? "packet mode" : "command by command");
    // In packet mode the replies of lines and barcodes come only with the close's reply: a
    // driver that waited for one would run into its time-out.
    emulator_.setReplyTiming(packetMode ? ReplyTiming::kHeldUntilAwaited
                                        : ReplyTiming::kImmediate);
    reconnect(packetMode);
    log_->overrideHistory.clear();
    const OperationExecutionResult result =
        run(operations::kPrintTextDocument, "PrintTextDocumentRequest", {},
            textDocumentBody(base64("4601234567893")));
    ASSERT_TRUE(result.ok) << result.message;
    // 96 characters: 72 + 24; the barcode; one empty line; "a", "", "b".
    EXPECT_EQ("7", attribute(result.output, "PrintedLines")) << result.output;
    EXPECT_EQ("SUCCESS", attribute(result.output, "PrintTextDocumentResult")) << result.output;
    EXPECT_EQ("TEXT_DOCUMENT_PRINTED", attribute(result.output, "Message"));

    EXPECT_EQ(packetMode ? "17" : "1", sentOf(0x30).at(0).fields.at(0));
    std::vector<std::string> lines;
    for (const RecordedRequest& r : sentOf(0x40)) {
      lines.push_back(r.fields.at(0));
      EXPECT_EQ("0", r.fields.at(1));
    }
    const std::string cp = toCp866(kLongCyrillic);
    EXPECT_EQ((std::vector<std::string>{cp.substr(0, 72), cp.substr(72), "", "a", "", "b"}),
              lines);
    const std::vector<RecordedRequest> barcodes = sentOf(0x41);
    ASSERT_EQ(1u, barcodes.size());
    EXPECT_EQ("2", barcodes[0].fields.at(3));
    EXPECT_EQ("4601234567893", barcodes[0].fields.at(4));
    EXPECT_EQ(1, sent(0x31));
    EXPECT_EQ(0, sent(0x32));
    const EmulatorState after = state();
    ASSERT_FALSE(after.model.closedDocuments.empty());
    EXPECT_EQ(6, after.model.closedDocuments.back().document.textLines);
    EXPECT_EQ(1, after.model.closedDocuments.back().document.barcodes);
    // The packet-mode close waits long, bounded: a minute plus a quarter second per line.
    EXPECT_EQ(packetMode ? std::vector<int>{60000 + 7 * 250} : std::vector<int>{},
              log_->overrideHistory);
    EXPECT_EQ(-1, log_->overrideMs);
    expectReady(0);
  }
}

// An error reply to line k: in packet mode it surfaces at the status read that collects the
// streamed replies before the close, and the close is not sent (it would print the document
// without the line); without packet mode it stops the document at once. Either way the
// document is not cancelled by the operation (the next status resolution settles it).
TEST_F(ServiceOperationsTest, ErrorOnLineKStopsTheDocumentBeforeTheClose) {
  for (const bool packetMode : {true, false}) {
    SCOPED_TRACE(packetMode ? "packet mode" : "command by command");
    emulator_.clearFaults();
    emulator_.setReplyTiming(packetMode ? ReplyTiming::kHeldUntilAwaited
                                        : ReplyTiming::kImmediate);
    reconnect(packetMode);
    emulator_.addFault(
        FaultRule::on(0x40).nth(3).repeat(packetMode ? 1 : 5).deviceError("03", {}, toCp866("Ошибка строки")));
    std::string body;
    for (int i = 1; i <= 5; ++i) {
      body += "<Line type=\"TextString\" data=\"строка " + std::to_string(i) + "\"/>";
    }
    const OperationExecutionResult result =
        run(operations::kPrintTextDocument, "PrintTextDocumentRequest", {}, body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    if (packetMode) {
      EXPECT_EQ(5, sent(0x40));
      EXPECT_NE(std::string::npos, result.message.find("0x40")) << result.message;
    } else {
      EXPECT_EQ(4, sent(0x40));  // line 3 tried twice (retry count 2), lines 4 and 5 never
    }
    EXPECT_EQ(0, sent(0x31));
    // Nothing cancelled after this document's open (the status preparation of the second
    // round settles the document the first round left open).
    const std::vector<RecordedRequest> all = emulator_.requests();
    const auto opened = std::find_if(all.rbegin(), all.rend(),
                                     [](const RecordedRequest& r) { return r.command == 0x30; });
    ASSERT_NE(all.rend(), opened);
    EXPECT_EQ(0, std::count_if(all.rbegin(), opened,
                               [](const RecordedRequest& r) { return r.command == 0x32; }));
    expectReady(3006);
    EXPECT_EQ(3006, session().lastErrorCode);
  }
}

// The close of a text document, command by command (two attempts): a refusal is final; a
// close whose reply is lost goes again only while the status shows the document open, and a
// register that shows it closed has printed it. A document left open is not cancelled here.
TEST_F(ServiceOperationsTest, TextDocumentCloseGoesAgainOnlyWhileTheDocumentIsOpen) {
  connect(false);
  zr24_contracts::dto::PrintTextDocumentRequestDto request;
  request.deviceId = deviceId_;
  request.lines.push_back(
      {zr24_contracts::dto::PrintTextDocumentRequestDto::LineType::TextString, {}, "строка"});
  ASSERT_TRUE(core_.printTextDocument(request).ok);
  const int statusReads = emulator_.timesReceived(0x00);

  // kLost: the reply was lost and the register showed the document unprinted; kUnknown: the
  // register could not be asked whether it printed it.
  enum Expect { kPrinted, kRefused, kLost, kUnknown };
  const struct {
    const char* name;
    std::vector<FaultRule> faults;
    Expect expect;
    int closes;
    bool printed;
  } cases[] = {
      {"refused", {FaultRule::on(0x31).nth(1).deviceError("01")}, kRefused, 1, false},
      {"reply lost, printed", {FaultRule::on(0x31).nth(1).silent()}, kPrinted, 1, true},
      {"not carried out once, then answered", {FaultRule::on(0x31).nth(1).silent().notExecuted()},
       kPrinted, 2, true},
      {"never carried out", {FaultRule::on(0x31).nth(1).repeat(0).silent().notExecuted()}, kLost,
       2, false},
      {"reply lost, status unreadable",
       {FaultRule::on(0x31).nth(1).silent(),
        FaultRule::on(0x00).nth(statusReads + 1).repeat(10).silent()},
       kUnknown, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.clearFaults();
    emulator_.withState([](EmulatorState& s) {
      s.model.document.reset();
      zr24_emulator::syncStatusWords(s);
    });
    emulator_.clearRecords();
    const std::size_t printedBefore = state().model.closedDocuments.size();
    for (const FaultRule& fault : c.faults) emulator_.addFault(fault);

    const auto result = core_.printTextDocument(request);
    EXPECT_EQ(c.closes, sent(0x31));
    EXPECT_EQ(0, sent(0x32));
    EXPECT_EQ(c.printed ? 1u : 0u, state().model.closedDocuments.size() - printedBefore);
    EXPECT_EQ(!c.printed, state().model.document.has_value());
    EXPECT_EQ(c.expect == kPrinted, result.ok) << result.message;
    const FailureKind kind = result.failureKind;
    switch (c.expect) {
      case kPrinted:
        EXPECT_EQ(FailureKind::kNone, kind) << failureKindName(kind);
        break;
      case kRefused:
        EXPECT_EQ(FailureKind::kRefusedByRegister, kind) << failureKindName(kind);
        break;
      case kLost:
        EXPECT_NE(FailureKind::kNone, kind);
        EXPECT_NE(FailureKind::kRefusedByRegister, kind);
        EXPECT_NE(FailureKind::kOutcomeUnknown, kind);
        break;
      case kUnknown:
        EXPECT_EQ(FailureKind::kOutcomeUnknown, kind) << failureKindName(kind);
        break;
    }
    EXPECT_EQ(result.ok ? 0 : 3006, result.code);
  }
}

// The read-back after a close whose reply was lost counts the document open only when the
// document status is above 0. The register printed the document each time and then reports
// the status of the case: one of 0 or below (-1, -128 and -129 alike) is no open document, so
// the document was printed; one above 0 is open, and the close goes again (the register
// refuses it) or, in packet mode, the operation fails.
TEST_F(ServiceOperationsTest, TextDocumentReadBackCountsOnlyAStatusAbove0AsOpen) {
  const struct {
    int dStatus;
    bool open;
  } cases[] = {{0, false},   {-1, false},  {-128, false}, {-129, false}, {1, true},
               {0x7F, true}, {0x80, true}, {0x81, true},  {0x1FF, true}};
  // Until the document is printed the status words are the register's own.
  std::atomic<std::size_t> printedBefore{0};
  std::atomic<int> statusAfterClose{0};
  emulator_.setCommandHandler(0x00, [&](const zr24_emulator::Request&, EmulatorState& s) {
    const bool printed = s.model.closedDocuments.size() > printedBefore;
    return zr24_emulator::Reply::ok(
        {std::to_string(s.fatalStatus), std::to_string(s.currentStatus),
         std::to_string(printed ? statusAfterClose.load() : s.documentStatus)});
  });
  for (const bool packetMode : {false, true}) {
    emulator_.setReplyTiming(packetMode ? ReplyTiming::kHeldUntilAwaited
                                        : ReplyTiming::kImmediate);
    reconnect(packetMode);
    zr24_contracts::dto::PrintTextDocumentRequestDto request;
    request.deviceId = deviceId_;
    request.lines.push_back(
        {zr24_contracts::dto::PrintTextDocumentRequestDto::LineType::TextString, {}, "строка"});
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (packetMode ? "packet mode" : "command by command")
                                      << ", dStatus " << c.dStatus);
      emulator_.clearFaults();
      emulator_.clearRecords();
      printedBefore = state().model.closedDocuments.size();
      statusAfterClose = c.dStatus;
      emulator_.addFault(FaultRule::on(0x31).nth(1).connectionFault(
          zr24_emulator::ConnectionFault::kCloseAfterRequest));

      const auto result = core_.printTextDocument(request);
      EXPECT_EQ(!c.open, result.ok) << result.message;
      EXPECT_EQ(c.open && !packetMode ? 2 : 1, sent(0x31));
      EXPECT_EQ(printedBefore + 1, state().model.closedDocuments.size());
    }
  }
}

TEST_F(ServiceOperationsTest, BadBarcodesAfterTwoLines) {
  connect();
  const struct {
    const char* name;
    std::string barcode;
    std::string message;
    bool opened;
  } cases[] = {
      {"bad Base64", "<Line type=\"Barcode\" barcodeType=\"QR\" data=\"!!!\"/>",
       "Invalid base64 barcode payload", true},
      {"unknown type", "<Line type=\"Barcode\" barcodeType=\"Code 128 B\" data=\"QUJD\"/>",
       "Unsupported barcode type: Code 128 B", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_.withState([](EmulatorState& s) {
      s.model.document.reset();
      zr24_emulator::syncStatusWords(s);
    });
    emulator_.clearRecords();
    const OperationExecutionResult result =
        run(operations::kPrintTextDocument, "PrintTextDocumentRequest", {},
            "<Line type=\"TextString\" data=\"one\"/><Line type=\"TextString\" data=\"two\"/>" +
                c.barcode);
    EXPECT_EQ(3006, result.code);
    EXPECT_EQ(c.message, result.message);
    // The lines went out without waiting: let the register read them.
    ASSERT_TRUE(emulator_.waitAllRepliesWritten(2000));
    EXPECT_EQ(2, sent(0x40));
    EXPECT_EQ(0, sent(0x41));
    EXPECT_EQ(0, sent(0x31));
    EXPECT_EQ(0, sent(0x32));
    expectReady(3006);
  }
}

// Frame bytes: in a text line they print as "?"; in barcode data they stop the document
// before it is opened.
TEST_F(ServiceOperationsTest, FrameBytesInTextAndBarcodes) {
  connect(false);
  zr24_contracts::dto::PrintTextDocumentRequestDto request;
  request.deviceId = deviceId_;
  request.lines.push_back({zr24_contracts::dto::PrintTextDocumentRequestDto::LineType::TextString,
                           {}, std::string("a\x02" "b\x03" "c\x1C" "d")});
  const auto printed = core_.printTextDocument(request);
  ASSERT_TRUE(printed.ok) << printed.message;
  EXPECT_EQ("a?b?c?d", sentOf(0x40).at(0).fields.at(0));

  emulator_.clearRecords();
  request.lines.push_back({zr24_contracts::dto::PrintTextDocumentRequestDto::LineType::Barcode,
                           "CODE39", base64(std::string("12\x1C" "34"))});
  const auto refused = core_.printTextDocument(request);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(3006, refused.code);
  EXPECT_NE(std::string::npos, refused.message.find("0x1C")) << refused.message;
  EXPECT_EQ(0, sent(0x30));
  EXPECT_EQ(0, sent(0x40));
  EXPECT_EQ(0, sent(0x12));
  expectReady(3006);
}

// ---- Register data ----

using Read = std::pair<int, std::vector<std::string>>;
const std::vector<Read> kFullRead = {
    {0x02, {"1"}},       {0x02, {"4"}},       {0x02, {"70"}},      {0x02, {"3"}},
    {0x00, {}},          {0x78, {"1"}},       {0x78, {"4"}},       {0x78, {"5"}},
    {0x78, {"14"}},      {0x11, {"30", "0"}}, {0x11, {"30", "1"}}, {0x11, {"30", "2"}},
    {0x11, {"30", "3"}}, {0x11, {"85", "0"}}, {0x11, {"70", "0"}}, {0x11, {"81", "0"}},
    {0x11, {"71", "0"}}, {0x11, {"83", "0"}}, {0x11, {"82", "0"}}, {0x02, {"23"}},
};

class RegisterDataTest : public ServiceOperationsTest {
 protected:
  // The reads of GetDataKKT: everything from its first 0x02 on (the status check before).
  std::vector<Read> dataReads() const {
    std::vector<Read> reads;
    for (const RecordedRequest& r : emulator_.requests()) {
      if (reads.empty() && r.command != 0x02) continue;
      reads.push_back({r.command, r.fields});
    }
    return reads;
  }

  void SetUp() override {
    ServiceOperationsTest::SetUp();
    emulator_.withState([](EmulatorState& s) {
      s.factoryNumber = "0012345678";
      s.firmwareVersion = "665.4.42";
      s.settings[{30, 0}] = toCp866("ООО Ромашка");
      s.settings[{30, 1}] = "";
      s.settings[{30, 2}] = toCp866("г. Москва");
      s.settings[{30, 3}] = toCp866("ул. Ленина, 1");
      s.settings[{85, 0}] = toCp866("Зал №2");
      s.settings[{70, 0}] = toCp866("А-17");
      s.settings[{81, 0}] = toCp866("ООО Оператор");
      s.settings[{71, 0}] = "7704211201";
      s.settings[{83, 0}] = "www.nalog.gov.ru";
      s.settings[{82, 0}] = "kassa@example.ru";
      s.registerData.inn = "7707083893";
      s.registerData.registrationNumber = "0000000001012345";
      s.registerData.taxationWord = 5;
      s.registerData.modeWord = 0x8000 | 0x400 | 0x100 | 0x20 | 0x08 | 0x01;
      s.registerData.extendedModeWord = 16;
      s.registerData.fnSerialNumber = "9999078900012345";
      s.registerData.fnDateTime = "150324";
      s.model.fnDocumentNumber = 41;
      s.fnStorage.ffdCodeFn = 4;
      s.fnStorage.ffdCodeKkt = 4;
    });
  }
};

TEST_F(RegisterDataTest, EveryAttributeWithAUsableFiscalStorage) {
  connect();
  const OperationExecutionResult result =
      run(operations::kGetDataKkt, "GetDataKKTRequest", "dataKey=\"Anything\"");
  ASSERT_TRUE(result.ok) << result.message;
  const std::string& doc = result.output;
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"KKTNumber", "0000000001012345"},
      {"KKTSerialNumber", "0012345678"},
      {"FirmwareVersion", "665.4.42"},
      {"Fiscal", "true"},
      {"FFDVersionFN", "1.2"},
      {"FFDVersionKKT", "1.2"},
      {"FNSerialNumber", "9999078900012345"},
      {"DocumentNumber", "41"},
      {"DateTime", "2024-03-15 00:00:00"},
      {"CompanyName", "ООО Ромашка"},
      {"INN", "7707083893"},
      {"SaleAddress", "г. Москва{nl}ул. Ленина, 1"},
      {"SaleLocation", "Зал №2"},
      {"TaxationSystems", "0,2"},
      {"IsOffline", "false"},
      {"IsEncrypted", "true"},
      {"IsService", "true"},
      {"IsExcisable", "false"},
      {"IsGambling", "false"},
      {"IsLottery", "true"},
      {"BSOSing", "false"},
      {"IsOnline", "true"},
      {"IsAutomaticPrinter", "true"},
      {"IsAutomatic", "false"},
      {"IsMarking", "false"},
      {"IsPawnshop", "false"},
      {"IsAssurance", "false"},
      {"IsVendingMachine", "true"},
      {"IsCateringServices", "false"},
      {"IsWholesaleTrade", "false"},
      {"AgentTypes", "0,2"},
      {"AutomaticNumber", "А-17"},
      {"OFDCompany", "ООО Оператор"},
      {"OFDCompanyINN", "7704211201"},
      {"FNSURL", "www.nalog.gov.ru"},
      {"SenderEmail", "kassa@example.ru"},
      {"SupportFNPiot", "false"},
  };
  for (const auto& e : expected) EXPECT_EQ(e.value, attribute(doc, e.name)) << e.name;
  EXPECT_EQ(kFullRead, dataReads());

  // The cache now holds what was read.
  const KktInfoCache cache = session().kktInfo;
  EXPECT_TRUE(cache.loaded);
  EXPECT_EQ("1.2", cache.ffdVersionFn);
  EXPECT_EQ("1.2", cache.ffdVersionKkt);
  EXPECT_EQ("665.4.42", cache.firmwareVersion);
  EXPECT_EQ("0012345678", cache.kktSerialNumber);
  EXPECT_EQ("г. Москва{nl}ул. Ленина, 1", cache.saleAddress);
  EXPECT_EQ("Зал №2", cache.saleLocation);
  EXPECT_EQ("А-17", cache.automaticNumber);
  EXPECT_FALSE(cache.isMarking);
  expectReady(0);
}

TEST_F(RegisterDataTest, WithoutAFiscalStorageSixteenReadsAndEmptyFiscalFields) {
  emulator_.withState([](EmulatorState& s) {
    s.model.shiftOpen = false;
    s.model.fnPhase = zr24_emulator::FnPhase::kClosed;
    zr24_emulator::syncStatusWords(s);
    s.settings[{30, 0}] = "";
    s.settings[{30, 1}] = "B";
    s.registerData.modeWord = 0;
    s.registerData.informationReplies[23] = {"5"};  // the taxation word alone
  });
  connect();
  const OperationExecutionResult result = run(operations::kGetDataKkt, "GetDataKKTRequest", "dataKey=\"Status\"");
  ASSERT_TRUE(result.ok) << result.message;
  std::vector<Read> reduced;
  for (const Read& read : kFullRead) {
    if (read.first != 0x78) reduced.push_back(read);
  }
  ASSERT_EQ(16u, reduced.size());
  EXPECT_EQ(reduced, dataReads());
  const std::string& doc = result.output;
  for (const char* name :
       {"FFDVersionFN", "FFDVersionKKT", "FNSerialNumber", "DocumentNumber", "DateTime"}) {
    EXPECT_EQ("", attribute(doc, name)) << name;
  }
  EXPECT_EQ("false", attribute(doc, "Fiscal"));
  EXPECT_EQ("{nl}B", attribute(doc, "CompanyName"));
  EXPECT_EQ("0,2", attribute(doc, "TaxationSystems"));
  EXPECT_EQ("", attribute(doc, "AgentTypes"));
  EXPECT_EQ("false", attribute(doc, "IsAutomaticPrinter"));
  const KktInfoCache cache = session().kktInfo;
  EXPECT_TRUE(cache.loaded);
  EXPECT_EQ("", cache.ffdVersionFn);
  EXPECT_EQ("", cache.ffdVersionKkt);
}

TEST_F(RegisterDataTest, EchoesAreDroppedByValueAndAOneFieldStatusMeansFiscal) {
  emulator_.withState([](EmulatorState& s) {
    s.registerData.informationWithoutEcho = {4};
    s.registerData.registrationNumber = "9999";
  });
  connect();
  // Connect read the status already; GetDataKKT's own 0x00 read answers one field.
  emulator_.addFault(FaultRule::on(0x00).nth(2).replyWith({"0"}));
  const OperationExecutionResult result = run(operations::kGetDataKkt, "GetDataKKTRequest", "dataKey=\"Status\"");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("9999", attribute(result.output, "KKTNumber"));
  EXPECT_EQ("true", attribute(result.output, "Fiscal"));
}

TEST_F(RegisterDataTest, AFailedCellLeavesTheCacheAndAnswers3006) {
  connect();
  KktInfoCache before;
  before.loaded = true;
  before.firmwareVersion = "old";
  ASSERT_TRUE(DriverCoreTestAccess::registry(core_).updateKktInfo(deviceId_, before));
  emulator_.addFault(FaultRule::on(0x11).sub("30").nth(3).repeat(2).deviceError("03"));
  const OperationExecutionResult result = run(operations::kGetDataKkt, "GetDataKKTRequest", "dataKey=\"Status\"");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(OperationErrorLayer::kCore, result.layer);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("", result.output);
  EXPECT_EQ("old", session().kktInfo.firmwareVersion);
  EXPECT_EQ(0, sent(0x02) - 4);  // nothing after the failed cell
  expectReady(3006);
}

}  // namespace
}  // namespace zr24_driver
