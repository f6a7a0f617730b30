// Marking codes end to end: request documents as the add-in writes them go through
// OperationHandler::execute to the core and the emulated register's marking-code model. The
// 1C flow, the poll's three endings, acceptance and rejection, the code resolution, the
// register without a usable fiscal storage (no 0x79 at all), the quantity forms on the wire
// under a comma-decimal locale, and codes kept across a reconnect. Then the readiness of a
// code for a check position, on the registry with a link of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "driver/marking_km_registry.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "fixtures/test_main/process_locale.h"
#include "protocol/zr24_protocol.h"
#include "tests/driver/driver_test_support.h"
#include "transport/tcp_transport.h"

namespace zr24_driver {
namespace {

using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::MarkingCheckRecord;
using zr24_emulator::MarkingCodeScript;
using zr24_emulator::MarkingCodeState;
using zr24_emulator::RegisterEmulator;
using EmulatorState = zr24_emulator::DeviceState;

constexpr std::uint8_t kCmdMarkCode = 0x79;
using zr24_driver_test::kRegisterId;

// Two codes as a scanner reads them (GS1 DataMatrix contents, the group separator inside).
const std::string kShoes = std::string("0104601234567890215Abc!\x1d") + "93dGVz";
const std::string kMilk = std::string("0104607654321098215xyz'\x1d") + "93Qk12";

// Standard Base64, written here apart from the driver's decoder.
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// The "$hh" form the register receives.
std::string dollarHex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) out += {'$', kHex[byte >> 4], kHex[byte & 15]};
  return out;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? std::string("&quot;") : std::string(1, c);
  return out;
}

// One RequestKM as the add-in writes it.
struct KmRequest {
  std::string guid = "7f3a0c1e-0000-4000-8000-000000000001";
  std::string code;  // Base64
  std::string quantity = "1";
  int measure = 0;
  int numerator = 0;
  int denominator = 0;
  bool wait = true;
  bool notSendToServer = false;

  std::string document() const {
    std::string text = std::string("<RequestKmRequest version=\"1.0\" deviceId=\"") + kRegisterId +
                       "\"><RequestKM GUID=\"" + guid + "\" MarkingCode=\"" + xmlEscaped(code) +
                       "\" PlannedStatus=\"1\" Quantity=\"" + quantity +
                       "\" MeasureOfQuantity=\"" + std::to_string(measure) +
                       "\" WaitForResult=\"" + (wait ? "true" : "false") +
                       "\" NotSendToServer=\"" + (notSendToServer ? "true" : "false") + "\">";
    if (denominator > 0) {
      text += "<FractionalQuantity Numerator=\"" + std::to_string(numerator) +
              "\" Denominator=\"" + std::to_string(denominator) + "\"/>";
    }
    return text + "</RequestKM></RequestKmRequest>";
  }
};

std::string deviceRequest(const std::string& root) {
  return "<" + root + " version=\"1.0\" deviceId=\"" + kRegisterId + "\"/>";
}

std::string processingRequest(const std::string& code) {
  return std::string("<GetProcessingKMResultRequest version=\"1.0\" deviceId=\"") + kRegisterId +
         "\" MarkingCode=\"" + code + "\"/>";
}

std::string confirmRequest(const std::string& code, int type, const std::string& guid = "") {
  return std::string("<ConfirmKmRequest version=\"1.0\" deviceId=\"") + kRegisterId +
         "\" GUID=\"" + guid + "\" MarkingCode=\"" + code + "\" ConfirmationType=\"" +
         std::to_string(type) + "\"/>";
}

// The log of failed operations goes to a folder of this test program.
class LogHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("HOME", folder_.path().c_str(), 1); }

 private:
  zr24_test::TempFolder folder_{"zr24-marking"};
};
const auto* const g_logHome = ::testing::AddGlobalTestEnvironment(new LogHome);

class MarkingCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    emulator_.withState([](EmulatorState& state) { state.model.strict = true; });
    setRegister(/*shiftOpen=*/true, /*fnUsable=*/true);
    ASSERT_TRUE(connect().ok);
  }

  OperationExecutionResult connect() {
    const std::string request =
        "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" address=\"127.0.0.1\" "
        "port=\"" + std::to_string(emulator_.port()) + "\" timeoutMs=\"1500\" retryCount=\"2\"/>";
    OperationExecutionResult result = run(operations::kConnectEquipment, request);
    EXPECT_TRUE(result.ok) << result.message;
    return result;
  }
  OperationExecutionResult run(const OperationDescriptor& operation, const std::string& request) {
    return handler_.execute(operation, request);
  }
  OperationExecutionResult openSession() {
    return run(operations::kOpenSessionRegistrationKm,
               deviceRequest("OpenSessionRegistrationKmRequest"));
  }
  OperationExecutionResult closeSession() {
    return run(operations::kCloseSessionRegistrationKm,
               deviceRequest("CloseSessionRegistrationKmRequest"));
  }
  OperationExecutionResult request(const KmRequest& km) {
    return run(operations::kRequestKm, km.document());
  }
  OperationExecutionResult result(const std::string& code) {
    return run(operations::kGetProcessingKmResult, processingRequest(code));
  }
  OperationExecutionResult confirm(const std::string& code, int type,
                                   const std::string& guid = "") {
    return run(operations::kConfirmKm, confirmRequest(code, type, guid));
  }

  void setRegister(bool shiftOpen, bool fnUsable) {
    emulator_.withState([=](EmulatorState& state) {
      state.model.shiftOpen = shiftOpen;
      zr24_emulator::syncStatusWords(state);
      if (!fnUsable) state.currentStatus |= zr24_emulator::kCurrentFnUnusableBit;
    });
  }
  void script(const std::string& code, MarkingCodeScript codeScript) {
    emulator_.withState([&](EmulatorState& state) { state.marking.scripts[code] = codeScript; });
  }
  zr24_emulator::MarkingModelState marking() const { return emulator_.stateSnapshot().marking; }
  // The 0x79 requests with this sub-command.
  int sentMarking(const std::string& sub) const {
    int count = 0;
    for (const auto& recorded : emulator_.requests()) {
      if (recorded.command == kCmdMarkCode && !recorded.fields.empty() &&
          recorded.fields[0] == sub) {
        ++count;
      }
    }
    return count;
  }
  MarkingKmSession sessionMarking() {
    return core_.getSession(kRegisterId).value_or(DeviceSession{}).markingKm;
  }

  RegisterEmulator emulator_;
  DriverCore core_{nullptr};
  OperationHandler handler_{&core_};
  std::string error_;
};

void expectFailure(const OperationExecutionResult& result, int code, const std::string& text) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(static_cast<int>(OperationErrorLayer::kCore), static_cast<int>(result.layer));
  EXPECT_EQ(code, result.code);
  EXPECT_EQ(text, result.message);
  EXPECT_EQ(-1, result.aux);
}

TEST_F(MarkingCodesTest, TheOneCFlowFromAShiftOpenedAfterTheLastStatusRead) {
  // The last status read saw no shift; the shift is opened afterwards (as OpenShift does).
  setRegister(false, true);
  expectFailure(result(""), 2017, kTextKmNotFound);
  setRegister(true, true);
  MarkingCodeScript shoes;
  shoes.checkValues = {7, 0, 1, 123, 5};
  shoes.statusSequence = {1, 1, 4};
  script(kShoes, shoes);

  const OperationExecutionResult opened = openSession();
  ASSERT_TRUE(opened.ok) << opened.message;
  EXPECT_EQ("", opened.output);

  KmRequest km;
  km.code = base64(kShoes);
  const OperationExecutionResult checked = request(km);
  ASSERT_TRUE(checked.ok) << checked.message;
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<RequestKMResult Checking=\"True\" CheckingResult=\"True\" />\n",
            checked.output);
  EXPECT_EQ(3, marking().statusPolls);
  ASSERT_EQ(1u, marking().checks.size());
  const MarkingCheckRecord wire = marking().checks[0];
  EXPECT_EQ(dollarHex(kShoes), wire.wireCode);
  EXPECT_EQ(0, wire.number2);
  EXPECT_EQ(1, wire.plannedStatus);
  EXPECT_EQ("1.000000", wire.quantity);
  EXPECT_EQ(0, wire.measure);
  EXPECT_EQ(0, wire.mode);

  const OperationExecutionResult stored = result(km.code);
  ASSERT_TRUE(stored.ok) << stored.message;
  EXPECT_EQ(0, stored.aux);
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<ProcessingKMResult GUID=\"" + km.guid +
                "\" Result=\"True\" ResultCode=\"7\" StatusInfo=\"5\" HandleCode=\"123\" />\n",
            stored.output);

  ASSERT_TRUE(confirm(km.code, 0).ok);
  EXPECT_EQ(std::vector<int>{1}, marking().confirmations);
  EXPECT_EQ(MarkingCodeState::kAccepted, marking().stateOf(kShoes));
  EXPECT_TRUE(sessionMarking().entries.at(km.code).confirmed);

  const OperationExecutionResult closed = closeSession();
  ASSERT_TRUE(closed.ok) << closed.message;
  EXPECT_EQ(1, marking().sessionsClosed);
  EXPECT_FALSE(sessionMarking().open);
  EXPECT_TRUE(sessionMarking().entries.empty());
  // The session was never marked busy by these operations.
  EXPECT_EQ(DeviceState::kReady, core_.getSession(kRegisterId)->state);
}

TEST_F(MarkingCodesTest, OpeningNeedsAnOpenShiftAndCheckingNeedsAnOpenSession) {
  setRegister(false, true);
  expectFailure(openSession(), 2017, "Для работы с КМ необходимо открыть смену");

  // RequestKM refuses a closed marking session before it talks to the register.
  emulator_.clearRecords();
  KmRequest km;
  km.code = base64(kShoes);
  expectFailure(request(km), 2017, "Сессия регистрации КМ не открыта");
  EXPECT_TRUE(emulator_.requests().empty());
  EXPECT_EQ(0u, emulator_.counters().enqs);
}

// The poll ends three ways: ready, "cannot be obtained", and still running after 30 polls,
// which answers from the check reply.
TEST_F(MarkingCodesTest, ThePollEndsReadyUnobtainableOrAfterThirtyPolls) {
  ASSERT_TRUE(openSession().ok);
  MarkingCodeScript unobtainable;
  unobtainable.statusSequence = {1, 2, 0};
  script(kShoes, unobtainable);
  KmRequest km;
  km.code = base64(kShoes);
  expectFailure(request(km), 2017, "Результат проверки КМ не может быть получен");
  EXPECT_EQ(3, marking().statusPolls);
  // A failed check stores nothing.
  expectFailure(result(km.code), 2017, kTextKmNotFound);

  MarkingCodeScript running;
  running.checkValues = {0, 1, 0, 0, 0};  // not checked, not passed
  running.statusSequence = {1};
  script(kMilk, running);
  km.code = base64(kMilk);
  const OperationExecutionResult answered = request(km);
  ASSERT_TRUE(answered.ok) << answered.message;
  EXPECT_EQ(3 + kKmPollLimit, marking().statusPolls);
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<RequestKMResult Checking=\"False\" CheckingResult=\"False\" />\n",
            answered.output);

  // Without waiting only the check goes out.
  emulator_.clearRecords();
  km.wait = false;
  ASSERT_TRUE(request(km).ok);
  EXPECT_EQ(1, sentMarking("1"));
  EXPECT_EQ(0, sentMarking("0"));
}

TEST_F(MarkingCodesTest, RejectErasesTheEntryAndAnAcceptedCodeIsNotConfirmedAgain) {
  ASSERT_TRUE(openSession().ok);
  KmRequest shoes;
  shoes.code = base64(kShoes);
  ASSERT_TRUE(request(shoes).ok);
  ASSERT_TRUE(confirm(shoes.code, 0).ok);
  ASSERT_TRUE(confirm(shoes.code, 0).ok);
  ASSERT_TRUE(confirm(shoes.code, 1).ok);  // accepted already: even a rejection sends nothing
  EXPECT_EQ(std::vector<int>{1}, marking().confirmations);
  ASSERT_TRUE(result(shoes.code).ok);

  KmRequest milk;
  milk.code = base64(kMilk);
  ASSERT_TRUE(request(milk).ok);
  ASSERT_TRUE(confirm(milk.code, 1).ok);
  EXPECT_EQ((std::vector<int>{1, 0}), marking().confirmations);
  EXPECT_EQ(MarkingCodeState::kRejected, marking().stateOf(kMilk));
  expectFailure(result(milk.code), 2017, kTextKmNotFound);
  expectFailure(confirm(milk.code, 0), 2017, kTextKmNotFound);

  // A device error of the acceptance leaves the entry unaccepted.
  MarkingCodeScript refused;
  refused.confirmError = "7A";
  script(kMilk, refused);
  ASSERT_TRUE(request(milk).ok);
  const OperationExecutionResult failed = confirm(milk.code, 0);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(2017, failed.code);
  EXPECT_NE(std::string::npos, failed.message.find("0x7A")) << failed.message;
  EXPECT_FALSE(sessionMarking().entries.at(milk.code).confirmed);
}

TEST_F(MarkingCodesTest, ConfirmFindsTheCodeByCodeByGuidOrAsTheOnlyEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> checked;  // codes checked, GUIDs "g-<index>"
    std::string code;                  // MarkingCode of the confirmation
    std::string guid;
    std::string accepted;  // the code that ends up accepted; empty: not found
  };
  const Case cases[] = {
      {"by code", {kShoes, kMilk}, base64(kMilk), "g-0", kMilk},
      {"by GUID", {kShoes, kMilk}, "", "g-1", kMilk},
      {"only entry, other GUID", {kShoes}, "", "nobody", kShoes},
      {"only entry, no GUID", {kShoes}, "", "", kShoes},
      {"two entries, GUID unknown", {kShoes, kMilk}, "", "nobody", ""},
      {"two entries, nothing given", {kShoes, kMilk}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(openSession().ok);  // empties the session
    for (std::size_t i = 0; i < c.checked.size(); ++i) {
      KmRequest km;
      km.guid = "g-" + std::to_string(i);
      km.code = base64(c.checked[i]);
      ASSERT_TRUE(request(km).ok);
    }
    const OperationExecutionResult confirmed = confirm(c.code, 0, c.guid);
    if (c.accepted.empty()) {
      expectFailure(confirmed, 2017, kTextKmNotFound);
      continue;
    }
    ASSERT_TRUE(confirmed.ok) << confirmed.message;
    for (const auto& [code, entry] : sessionMarking().entries) {
      EXPECT_EQ(code == base64(c.accepted), entry.confirmed) << entry.guid;
    }
  }
}

TEST_F(MarkingCodesTest, GetProcessingKmResultWithoutACodeAnswersForTheCodeCheckedLast) {
  ASSERT_TRUE(openSession().ok);
  MarkingCodeScript milk;
  milk.checkValues = {5, 0, 0, 9, 3};
  script(kMilk, milk);
  for (const std::string& code : {kShoes, kMilk}) {
    KmRequest km;
    km.guid = code == kMilk ? "guid-milk" : "guid-shoes";
    km.code = base64(code);
    ASSERT_TRUE(request(km).ok);
  }
  const OperationExecutionResult last = result("");
  ASSERT_TRUE(last.ok) << last.message;
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<ProcessingKMResult GUID=\"guid-milk\" Result=\"False\" "
            "ResultCode=\"5\" StatusInfo=\"3\" HandleCode=\"9\" />\n",
            last.output);
  expectFailure(result(base64("never checked")), 2017, kTextKmNotFound);
}

// Without a usable fiscal storage every operation works on the driver's side alone: no 0x79
// goes out, a code that is not Base64 is taken, and the results are neutral.
TEST_F(MarkingCodesTest, WithoutAUsableFiscalStorageNoMarkingCommandIsSent) {
  setRegister(true, false);
  ASSERT_TRUE(openSession().ok);
  KmRequest km;
  km.code = "not*base64";
  const OperationExecutionResult checked = request(km);
  ASSERT_TRUE(checked.ok) << checked.message;
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<RequestKMResult Checking=\"False\" CheckingResult=\"False\" />\n",
            checked.output);
  const OperationExecutionResult stored = result(km.code);
  ASSERT_TRUE(stored.ok);
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<ProcessingKMResult GUID=\"" + km.guid +
                "\" Result=\"False\" ResultCode=\"0\" StatusInfo=\"0\" HandleCode=\"0\" />\n",
            stored.output);
  const MarkingKmEntry entry = sessionMarking().entries.at(km.code);
  EXPECT_EQ("1", entry.quantityText);
  EXPECT_EQ(0, entry.measureOfQuantity);
  ASSERT_TRUE(confirm("", 0).ok);
  ASSERT_TRUE(confirm(km.code, 0).ok);
  ASSERT_TRUE(closeSession().ok);
  EXPECT_EQ(0, emulator_.timesReceived(kCmdMarkCode));

  // With the fiscal storage usable a code that is not Base64 is refused.
  setRegister(true, true);
  ASSERT_TRUE(openSession().ok);
  expectFailure(request(km), 2017, "Некорректный Base64 кода маркировки");
  EXPECT_EQ(0, emulator_.timesReceived(kCmdMarkCode));
}

// The quantity text and the measure the check carries, under a host locale with a decimal
// comma: the register reads a point.
TEST_F(MarkingCodesTest, QuantityAndMeasureFormsOnTheWireUnderACommaLocale) {
  zr24_test::ScopedProcessLocale comma("ru_RU.UTF-8");
  ASSERT_TRUE(comma.ok()) << comma.error();
  struct Case {
    const char* quantity;
    int measure, numerator, denominator;
    bool notSendToServer;
    const char* wireQuantity;
    int wireMeasure, wireMode;
  };
  const Case cases[] = {
      {"1", 0, 0, 0, false, "1.000000", 0, 0},
      {"0.5", 0, 0, 0, false, "0.500000", 11, 0},
      {"0.5", 41, 0, 0, false, "0.500000", 41, 0},
      {"2.75", 0, 1, 3, false, "1/3", 11, 0},
      {"2", 0, 3, 3, false, "2.000000", 0, 0},
      {"12.125", 11, 0, 0, true, "12.125000", 11, 2},
  };
  ASSERT_TRUE(openSession().ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wireQuantity);
    KmRequest km;
    km.code = base64(kShoes);
    km.quantity = c.quantity;
    km.measure = c.measure;
    km.numerator = c.numerator;
    km.denominator = c.denominator;
    km.notSendToServer = c.notSendToServer;
    km.wait = false;
    ASSERT_TRUE(request(km).ok);
    const MarkingCheckRecord wire = marking().checks.back();
    EXPECT_EQ(c.wireQuantity, wire.quantity);
    EXPECT_EQ(c.wireMeasure, wire.measure);
    EXPECT_EQ(c.wireMode, wire.mode);
    EXPECT_EQ(c.wireQuantity, sessionMarking().entries.at(km.code).quantityText);
  }
}

// Codes checked and accepted before DisconnectEquipment are there after ConnectEquipment,
// and the restored session acts on the register's real state, not on the empty status of
// the new connection.
TEST_F(MarkingCodesTest, CodesSurviveAReconnectAndTheRestoredSessionSeesTheRealStatus) {
  ASSERT_TRUE(openSession().ok);
  KmRequest shoes;
  shoes.code = base64(kShoes);
  ASSERT_TRUE(request(shoes).ok);
  ASSERT_TRUE(confirm(shoes.code, 0).ok);

  ASSERT_TRUE(run(operations::kDisconnectEquipment, deviceRequest("DisconnectEquipmentRequest")).ok);
  ASSERT_TRUE(connect().ok);
  EXPECT_TRUE(sessionMarking().open);
  emulator_.clearRecords();

  // Closing prepares no status; it still ends the register's exchange.
  ASSERT_TRUE(closeSession().ok);
  EXPECT_EQ(1, sentMarking("3"));
  EXPECT_TRUE(sessionMarking().entries.empty());

  // Again, with a check after the reconnect: the code goes to the register, not into a
  // neutral entry.
  ASSERT_TRUE(openSession().ok);
  ASSERT_TRUE(request(shoes).ok);
  ASSERT_TRUE(confirm(shoes.code, 0).ok);
  ASSERT_TRUE(run(operations::kDisconnectEquipment, deviceRequest("DisconnectEquipmentRequest")).ok);
  ASSERT_TRUE(connect().ok);
  emulator_.clearRecords();
  const OperationExecutionResult stored = result(shoes.code);
  ASSERT_TRUE(stored.ok);
  EXPECT_NE(std::string::npos, stored.output.find("ResultCode=\"15\"")) << stored.output;
  ASSERT_TRUE(confirm(shoes.code, 0).ok);
  EXPECT_EQ(0, sentMarking("2"));
  KmRequest milk;
  milk.code = base64(kMilk);
  ASSERT_TRUE(request(milk).ok);
  EXPECT_EQ(1, sentMarking("1"));
  EXPECT_EQ(15, sessionMarking().entries.at(milk.code).resultCode);
}

TEST_F(MarkingCodesTest, ClosingFailsWhenTheRegisterRefusesAndKeepsTheSession) {
  ASSERT_TRUE(openSession().ok);
  KmRequest km;
  km.code = base64(kShoes);
  ASSERT_TRUE(request(km).ok);
  emulator_.addFault(FaultRule::on(kCmdMarkCode).sub("3").every().deviceError("7B"));
  const OperationExecutionResult closed = closeSession();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(3006, closed.code);
  EXPECT_TRUE(sessionMarking().open);
  EXPECT_EQ(1u, sessionMarking().entries.size());
}

// ---- A code made ready for a check position ----

// The registry on its own, with a session of its own and a link to the emulator.
class KmReadyForCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    ASSERT_TRUE(link_.connect("127.0.0.1", emulator_.port(), 1500, &error_)) << error_;
    DeviceSession session;
    session.deviceId = kRegisterId;
    session.retryCount = 3;
    session.statusCache.fnAvailable = true;
    session.statusCache.shiftOpen = true;
    ASSERT_TRUE(registry_.upsert(session));
  }
  DeviceSession session() const { return *registry_.get(kRegisterId); }
  bool ensure(const std::string& code, int attempts, MarkingKmEntry* entry) {
    return MarkingKmRegistry::ensureKmReadyForCheck(registry_, kRegisterId, session(), protocol_,
                                                    link_, code, 0, 0.5, attempts, entry,
                                                    &error_);
  }
  zr24_emulator::MarkingModelState marking() const { return emulator_.stateSnapshot().marking; }

  RegisterEmulator emulator_;
  zr24_transport::TcpTransport link_;
  zr24_protocol::Zr24Protocol protocol_;
  DeviceRegistry registry_;
  std::string error_;
};

TEST_F(KmReadyForCheckTest, ChecksAndAcceptsAnUnacceptedCodeInlineAndReusesAnAcceptedOne) {
  const std::string code = base64(kShoes);
  MarkingKmEntry entry;
  ASSERT_TRUE(ensure(code, 3, &entry)) << error_;
  EXPECT_EQ("inline", entry.guid);
  EXPECT_TRUE(entry.confirmed);
  EXPECT_EQ(11, entry.measureOfQuantity);  // half a unit without a measure
  EXPECT_EQ("0.500000", entry.quantityText);
  EXPECT_EQ(15, entry.resultCode);
  EXPECT_EQ(MarkingCodeState::kAccepted, marking().stateOf(kShoes));
  EXPECT_EQ(1, marking().statusPolls);

  emulator_.clearRecords();
  MarkingKmEntry again;
  ASSERT_TRUE(ensure(code, 3, &again)) << error_;
  EXPECT_EQ("inline", again.guid);
  EXPECT_TRUE(emulator_.requests().empty());

  // A code checked (by 1C) but not accepted is checked again and accepted.
  RequestKmParams params;
  params.guid = "from-1c";
  params.markingCode = base64(kMilk);
  DeviceSession copy = session();
  ASSERT_TRUE(MarkingKmRegistry::requestKm(registry_, kRegisterId, copy, protocol_, link_, params).ok);
  ASSERT_TRUE(ensure(params.markingCode, 3, &entry)) << error_;
  EXPECT_EQ("inline", entry.guid);
  EXPECT_EQ(3u, marking().checks.size());
}

// Inside an open document the caller passes one attempt: a lost reply of the acceptance is
// not answered by a second acceptance.
TEST_F(KmReadyForCheckTest, TheCallersAttemptCountGovernsTheAcceptance) {
  emulator_.addFault(
      FaultRule::on(kCmdMarkCode).sub("2").nth(1).connectionFault(ConnectionFault::kCloseAfterRequest));
  EXPECT_FALSE(ensure(base64(kShoes), 1, nullptr));
  EXPECT_FALSE(error_.empty());
  EXPECT_EQ(1u, marking().confirmations.size());
  EXPECT_FALSE(session().markingKm.entries.at(base64(kShoes)).confirmed);
}

TEST_F(KmReadyForCheckTest, RefusesEmptyAndBrokenCodesWithTheirTexts) {
  EXPECT_FALSE(ensure("", 3, nullptr));
  EXPECT_EQ("Передан пустой код маркировки", error_);
  EXPECT_FALSE(ensure("%%%", 3, nullptr));
  EXPECT_EQ("Некорректный Base64 кода маркировки", error_);
  EXPECT_TRUE(emulator_.requests().empty());

  // The empty code is refused also without a usable fiscal storage.
  DeviceSession offline = session();
  offline.statusCache.fnAvailable = false;
  RequestKmParams params;
  const RequestKmResult empty =
      MarkingKmRegistry::requestKm(registry_, kRegisterId, offline, protocol_, link_, params);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ("Передан пустой код маркировки", empty.message);
}

}  // namespace
}  // namespace zr24_driver
