// OperationFN end to end: OperationFnRequest documents as the add-in writes them go through
// OperationHandler::execute to the core and the register emulator. Registration,
// re-registration and closing; every refusal with neither 0x60 nor 0x71 sent; the 0x60
// fields as the emulator decoded them, compared with a table written here; a lost reply
// settled by the fiscal storage's state, the command never sent twice; the register
// information read before a registration and marked stale after it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_driver_test::FailureKind;
using zr24_driver_test::isLostReply;
using zr24_driver_test::ProbeTransportFactory;
using zr24_driver_test::tcpConnectRequest;
using zr24_driver_test::TransportLog;
using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::FnPhase;
using zr24_emulator::FnRegistrationRecord;
using zr24_emulator::RegisterEmulator;
using zr24_emulator::toCp866;
using EmulatorState = zr24_emulator::DeviceState;

constexpr std::uint8_t kCmdRegistration = 0x60;
constexpr std::uint8_t kCmdCloseFn = 0x71;
constexpr std::uint8_t kCmdFnInfo = 0x78;
// The emulator's serial number is 0000000000000001; this registration number carries the
// check value of the ordinal 1234567890, the INN below and that serial.
constexpr const char* kRegNumber = "1234567890054948";
constexpr const char* kInn = "1234567894";

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100);
  return text;
}

// The attributes of 1C's ParametersFiscal, by name.
using Parameters = std::map<std::string, std::string>;

struct FnRequest {
  std::string deviceId;
  int operationType = 1;
  Parameters parameters;
};

// 1C's ParametersFiscal text, declaration included, wrapped the way the add-in wraps it.
std::string requestDocument(const FnRequest& request) {
  pugi::xml_document fiscal;
  pugi::xml_node root = fiscal.append_child("ParametersFiscal");
  for (const auto& [name, value] : request.parameters) {
    root.append_attribute(name.c_str()).set_value(value.c_str());
  }
  std::ostringstream text;
  fiscal.save(text, "", pugi::format_raw);
  return "<OperationFnRequest version=\"1.0\" deviceId=\"" + request.deviceId +
         "\" operationType=\"" + std::to_string(request.operationType) + "\">" + text.str() +
         "</OperationFnRequest>";
}

// Failures are logged: the log goes to a home folder of this process (each test runs in a
// process of its own), set before the logger is first used.
const zr24_test::TempFolder& logHome() {
  static const zr24_test::TempFolder home("zr24-fn-operation");
  return home;
}

class OperationFnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("HOME", logHome().path().c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }

  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    const OperationResult connected = core_.connectEquipment(tcpConnectRequest(emulator_.port()));
    ASSERT_TRUE(connected.ok) << connected.message;
    deviceId_ = connected.value;
    setPhase(FnPhase::kNotRegistered);
    emulator_.clearRecords();
  }

  void setPhase(FnPhase phase) {
    emulator_.withState([phase](EmulatorState& state) {
      state.model.fnPhase = phase;
      zr24_emulator::syncStatusWords(state);
    });
  }

  FnRequest request(int operationType) const {
    FnRequest request;
    request.deviceId = deviceId_;
    request.operationType = operationType;
    request.parameters = {
        {"KKTNumber", kRegNumber},
        {"INN", kInn},
        {"TaxationSystems", "0,3"},
        {"CompanyName", "ООО \"Ромашка\"{nl}филиал №2"},
        {"SaleAddress", "г. Москва, ул. Ленина, 1"},
        {"SaleLocation", "Торговый зал"},
        {"OFDCompany", "ООО Оператор"},
        {"OFDCompanyINN", "7704211201"},
        {"SenderEmail", "kassa@example.ru"},
        {"CashierName", "Петрова А.А."},
        {"CashierINN", "123456789047"},
        {"IsOnline", "true"},
        {"AgentTypes", "0"},
        {"IsMarking", "true"},
        {"IsCateringServices", "true"},
    };
    return request;
  }
  OperationExecutionResult run(const FnRequest& request) const {
    return handler_.execute(operations::kOperationFn, requestDocument(request));
  }

  int sent(std::uint8_t command) const { return emulator_.timesReceived(command); }
  DeviceSession session() { return *core_.getSession(deviceId_); }
  FnRegistrationRecord lastRegistration() const {
    FnRegistrationRecord record;
    emulator_.withState([&record](EmulatorState& state) {
      if (const FnRegistrationRecord* current = state.fnStorage.current()) record = *current;
    });
    return record;
  }
  FnPhase phase() const {
    FnPhase phase = FnPhase::kNotRegistered;
    emulator_.withState([&phase](EmulatorState& state) { phase = state.model.fnPhase; });
    return phase;
  }
  void markInfoLoaded(const std::string& ffdKkt, const std::string& ffdFn,
                      const std::string& firmware) {
    KktInfoCache info;
    info.loaded = true;
    info.ffdVersionKkt = ffdKkt;
    info.ffdVersionFn = ffdFn;
    info.firmwareVersion = firmware;
    ASSERT_TRUE(DriverCoreTestAccess::registry(core_).updateKktInfo(deviceId_, info));
  }
  void expectReadyWithoutLastError() {
    const DeviceSession current = session();
    EXPECT_EQ(DeviceState::kReady, current.state);
    EXPECT_EQ(0, current.lastErrorCode);
  }

  mutable RegisterEmulator emulator_;
  std::shared_ptr<TransportLog> log_ = std::make_shared<TransportLog>();
  DriverCore core_{std::make_shared<ProbeTransportFactory>(log_)};
  OperationHandler handler_{&core_};
  std::string deviceId_;
  std::string error_;
};

TEST_F(OperationFnTest, RegistersWithEveryFieldOnTheWire) {
  emulator_.withState([](EmulatorState& state) { state.firmwareVersion = "665.4.24"; });
  FnRequest fn = request(1);
  fn.parameters["FFDVersion"] = "1.2";
  const OperationExecutionResult result = run(fn);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("", result.output);
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(FnPhase::kRegistered, phase());

  const FnRegistrationRecord wire = lastRegistration();
  EXPECT_EQ(20u, wire.fieldCount);
  const struct {
    const char* field;
    std::string actual;
    std::string expected;
  } texts[] = {
      {"registration number", wire.kktNumber, kRegNumber},
      {"INN", wire.inn, kInn},
      {"operator", wire.operatorName, toCp866("123456789047&Петрова А.А.")},
      {"date", wire.date, today()},
      {"company line 1", wire.companyName1, toCp866("ООО \"Ромашка\"")},
      {"company line 2", wire.companyName2, toCp866("филиал №2")},
      {"address line 1", wire.saleAddress1, toCp866("г. Москва, ул. Ленина, 1")},
      {"address line 2", wire.saleAddress2, ""},
      {"place", wire.saleLocation, toCp866("Торговый зал")},
      {"automat number", wire.automaticNumber, ""},
      {"OFD name", wire.ofdCompany, toCp866("ООО Оператор")},
      {"OFD INN", wire.ofdCompanyInn, "7704211201"},
      {"e-mail", wire.senderEmail, "kassa@example.ru"},
      {"tax site", wire.fnsUrl, "www.nalog.gov.ru"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.expected, t.actual) << t.field;
  EXPECT_EQ(6u, wire.time.size());
  EXPECT_EQ(1, wire.replaceFlag);
  EXPECT_EQ(0x9, wire.taxationMask);
  EXPECT_EQ(0x20 | 0x100, wire.deviceModeMask);
  EXPECT_EQ(0x2 | 0x20, wire.additionalModeMask);
  EXPECT_EQ(4, wire.ffdCode);
  expectReadyWithoutLastError();
}

// Without an FFD version anywhere the storage is registered for FFD 1.05 (code 2); the new
// modes stay out below the firmware gate. The firmware is read with 0x02/70 when the register
// information is not cached.
TEST_F(OperationFnTest, RegistersWithoutAnyFfdVersion) {
  FnRequest fn = request(1);
  const OperationExecutionResult result = run(fn);
  ASSERT_TRUE(result.ok) << result.message;
  const FnRegistrationRecord wire = lastRegistration();
  EXPECT_EQ(2, wire.ffdCode);
  EXPECT_EQ(0x2, wire.additionalModeMask);
  bool firmwareRead = false;
  for (const auto& r : emulator_.requests()) {
    if (r.command == 0x02 && !r.fields.empty() && r.fields[0] == "70") firmwareRead = true;
  }
  EXPECT_TRUE(firmwareRead);
}

// A re-registration takes the FFD version from the cached register information and marks
// that information stale, so the next check reads the new version.
TEST_F(OperationFnTest, ReRegistersAndMarksTheRegisterInformationStale) {
  setPhase(FnPhase::kRegistered);
  markInfoLoaded("1.2", "1.0", "665.5.1");
  const OperationExecutionResult result = run(request(2));
  ASSERT_TRUE(result.ok) << result.message;
  const FnRegistrationRecord wire = lastRegistration();
  EXPECT_EQ(4, wire.ffdCode);
  EXPECT_EQ(0x2 | 0x20, wire.additionalModeMask);  // firmware from the cache passes the gate
  EXPECT_EQ(0, wire.replaceFlag);
  for (const auto& r : emulator_.requests()) {  // the firmware came from the cache
    if (r.command == 0x02) {
      EXPECT_EQ("1", r.fields.at(0));
    }
  }
  EXPECT_FALSE(session().kktInfo.loaded);
  EXPECT_EQ("665.5.1", session().kktInfo.firmwareVersion);
  int ffdFn = 0;
  emulator_.withState([&ffdFn](EmulatorState& state) { ffdFn = state.fnStorage.ffdCodeFn; });
  EXPECT_EQ(4, ffdFn);
}

TEST_F(OperationFnTest, ClosesAfterCheckingTheBacklog) {
  setPhase(FnPhase::kRegistered);
  markInfoLoaded("1.2", "1.2", "665.5.1");
  FnRequest fn = request(3);
  fn.parameters["CashierINN"] = "12345";  // not checked when closing
  fn.parameters["CashierName"] = "";
  const OperationExecutionResult result = run(fn);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(FnPhase::kClosed, phase());
  EXPECT_EQ(1, sent(kCmdCloseFn));
  EXPECT_EQ(0, sent(kCmdRegistration));
  std::vector<std::string> fields;
  emulator_.withState(
      [&fields](EmulatorState& state) { fields = state.fnStorage.closings.back().fields; });
  ASSERT_EQ(3u, fields.size());
  EXPECT_EQ(toCp866("12345&Администратор"), fields[0]);
  EXPECT_EQ(toCp866("г. Москва, ул. Ленина, 1"), fields[1]);
  EXPECT_EQ(toCp866("Торговый зал"), fields[2]);
  bool backlogAsked = false;
  for (const auto& r : emulator_.requests()) {
    if (r.command == kCmdFnInfo && r.fields.size() == 1 && r.fields[0] == "7") backlogAsked = true;
  }
  EXPECT_TRUE(backlogAsked);
  EXPECT_FALSE(session().kktInfo.loaded);
  expectReadyWithoutLastError();
}

TEST_F(OperationFnTest, OfflineClosingSkipsTheBacklog) {
  setPhase(FnPhase::kRegistered);
  emulator_.withState([](EmulatorState& state) { state.fnStorage.unsentDocuments = 4; });
  FnRequest fn = request(3);
  fn.parameters["IsOffline"] = "true";
  const OperationExecutionResult result = run(fn);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(1, sent(kCmdCloseFn));
  for (const auto& r : emulator_.requests()) {
    if (r.command == kCmdFnInfo) {
      EXPECT_NE("7", r.fields.at(0));
    }
  }
}

// Every refusal comes before 0x60 or 0x71, leaves the session ready and is not stored as the
// last error.
TEST_F(OperationFnTest, RefusalsSendNeitherCommand) {
  struct Case {
    const char* name;
    int operationType;
    void (*emulator)(EmulatorState&);
    void (*change)(Parameters&);
    int code;
    const char* text;
    OperationErrorLayer layer = OperationErrorLayer::kCore;
  };
  const auto none = [](EmulatorState&) {};
  const auto keep = [](Parameters&) {};
  const Case cases[] = {
      {"document open", 1,
       [](EmulatorState& s) {
         s.model.shiftOpen = true;
         zr24_emulator::syncStatusWords(s);
       },
       keep, 15, "Открыт документ, операция невозможна"},
      {"document open, closing", 3,
       [](EmulatorState& s) {
         s.model.shiftOpen = true;
         zr24_emulator::syncStatusWords(s);
       },
       keep, 15, "Открыт документ, операция невозможна"},
      {"storage not active", 3, [](EmulatorState& s) { s.currentStatus |= 0x20; }, keep, 2005,
       "Фискальный накопитель не активен"},
      {"unsent documents", 3, [](EmulatorState& s) { s.fnStorage.unsentDocuments = 1; }, keep, 2017,
       "Невозможно закрыть ФН: имеются неотправленные документы в ОФД"},
      {"cashier INN of 11 digits", 1, none,
       [](Parameters& p) { p["CashierINN"] = "12345678904"; }, 2033,
       "Некорректный ИНН кассира"},
      {"cashier INN with a letter", 2, none,
       [](Parameters& p) { p["CashierINN"] = "12345678904A"; }, 2033,
       "Некорректный ИНН кассира"},
      {"BSO under FFD 1.0", 1, none,
       [](Parameters& p) {
         p["BSOSing"] = "true";
         p["FFDVersion"] = "1.0";
       },
       2009, "Режим БСО/автомат недоступен для ФФД 1.0"},
      // The reader refuses a registration without taxation systems before the core sees it.
      {"no taxation", 1, none, [](Parameters& p) { p["TaxationSystems"] = ""; }, 2003,
       "Missing required attribute: TaxationSystems", OperationErrorLayer::kContract},
      {"taxation system out of range", 1, none, [](Parameters& p) { p["TaxationSystems"] = "0,6"; },
       2, "Не задана система налогообложения"},
      {"organisation INN", 1, none, [](Parameters& p) { p["INN"] = "1234567890"; }, 2010,
       "Некорректный ИНН организации"},
      {"no place of settlement", 1, none, [](Parameters& p) { p["SaleLocation"] = ""; }, 2017,
       "Не указан адрес места расчётов"},
      {"registration number does not match", 1, none,
       [](Parameters& p) { p["KKTNumber"] = "1234567890054949"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
      {"registration number with a letter", 2, none,
       [](Parameters& p) { p["KKTNumber"] = "12345678900549X8"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
      {"registration number of 17 digits", 2, none,
       [](Parameters& p) { p["KKTNumber"] = "01234567890054948"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPhase(c.operationType == 3 ? FnPhase::kRegistered : FnPhase::kNotRegistered);
    emulator_.withState([&c](EmulatorState& state) {
      state.model.shiftOpen = false;
      state.fnStorage.unsentDocuments = 0;
      zr24_emulator::syncStatusWords(state);
      state.currentStatus &= ~0x20;
      c.emulator(state);
    });
    emulator_.clearRecords();
    FnRequest fn = request(c.operationType);
    c.change(fn.parameters);
    const OperationExecutionResult result = run(fn);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(static_cast<int>(c.layer), static_cast<int>(result.layer));
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.text, result.message);
    EXPECT_EQ(0, sent(kCmdRegistration));
    EXPECT_EQ(0, sent(kCmdCloseFn));
    expectReadyWithoutLastError();
  }
}

// An empty serial number skips the registration-number check.
TEST_F(OperationFnTest, EmptySerialSkipsTheRegistrationNumberCheck) {
  emulator_.withState([](EmulatorState& state) { state.factoryNumber = ""; });
  FnRequest fn = request(1);
  fn.parameters["KKTNumber"] = "1234567890054949";
  const OperationExecutionResult result = run(fn);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("1234567890054949", lastRegistration().kktNumber);
}

// The reply to 0x60 or 0x71 is lost: the command is never sent again, and the storage's
// state read back decides the answer.
TEST_F(OperationFnTest, LostReplyOfACommandCarriedOutIsSuccess) {
  struct Case {
    const char* name;
    int operationType;
    FnPhase before;
    FnPhase after;
    std::uint8_t command;
    bool dropConnection;  // else the reply just never comes (time-out)
  };
  const Case cases[] = {
      {"registration, link dropped", 1, FnPhase::kNotRegistered, FnPhase::kRegistered,
       kCmdRegistration, true},
      {"re-registration, no reply", 2, FnPhase::kRegistered, FnPhase::kRegistered, kCmdRegistration,
       false},
      {"closing, link dropped", 3, FnPhase::kRegistered, FnPhase::kClosed, kCmdCloseFn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPhase(c.before);
    emulator_.clearRecords();
    emulator_.clearFaults();
    FaultRule rule = FaultRule::on(c.command);
    if (c.dropConnection) {
      rule.connectionFault(ConnectionFault::kCloseAfterRequest);
    } else {
      rule.silent();
    }
    emulator_.addFault(rule);
    const OperationExecutionResult result = run(request(c.operationType));
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(FailureKind::kNone, result.failureKind);
    EXPECT_EQ(1, sent(c.command));
    EXPECT_EQ(c.after, phase());
    EXPECT_EQ(DeviceState::kReady, session().state);
  }
}

TEST_F(OperationFnTest, LostReplyOfACommandNotCarriedOutIsFailure) {
  struct Case {
    const char* name;
    int operationType;
    FnPhase before;
    std::uint8_t command;
  };
  const Case cases[] = {
      {"registration", 1, FnPhase::kNotRegistered, kCmdRegistration},
      {"re-registration", 2, FnPhase::kRegistered, kCmdRegistration},
      {"closing", 3, FnPhase::kRegistered, kCmdCloseFn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPhase(c.before);
    emulator_.clearRecords();
    emulator_.clearFaults();
    emulator_.addFault(FaultRule::on(c.command).notExecuted().silent());
    const OperationExecutionResult result = run(request(c.operationType));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    EXPECT_TRUE(isLostReply(result.failureKind)) << result.message;
    EXPECT_EQ(1, sent(c.command));
    EXPECT_EQ(c.before, phase());
    const DeviceSession current = session();
    EXPECT_EQ(DeviceState::kReady, current.state);
    EXPECT_EQ(3006, current.lastErrorCode);
  }
}

// A refusal by the register is a plain failure with the register's text.
TEST_F(OperationFnTest, RefusedByTheRegister) {
  emulator_.addFault(FaultRule::on(kCmdRegistration).deviceError("42"));
  const OperationExecutionResult result = run(request(1));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ(FailureKind::kRefusedByRegister, result.failureKind) << result.message;
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(FnPhase::kNotRegistered, phase());
}

// A refusal stays a failure whatever the storage shows afterwards: a register that refuses
// and then reports one more document (or, for the closing, no longer a usable storage) did
// not register or close for this request, and the command is not sent again.
TEST_F(OperationFnTest, RefusalIsAFailureWhateverTheStateReadAfterwardsShows) {
  const struct {
    const char* name;
    int operationType;
    FnPhase before;
    std::uint8_t command;
  } cases[] = {
      {"registration", 1, FnPhase::kNotRegistered, kCmdRegistration},
      {"re-registration", 2, FnPhase::kRegistered, kCmdRegistration},
      {"closing", 3, FnPhase::kRegistered, kCmdCloseFn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setPhase(c.before);
    emulator_.clearRecords();
    emulator_.clearFaults();
    emulator_.addFault(FaultRule::on(c.command).deviceError("01"));
    // The last document number moves on between the read before and any read after, and the
    // closing's status read after shows an unusable storage.
    emulator_.addFault(FaultRule::on(kCmdFnInfo).sub("5").nth(2).replyWith({"5", "9999"}));
    if (c.operationType == 3) {
      emulator_.addFault(FaultRule::on(0x00).nth(2).replyWith({"0", "2", "0"}));
    }
    const OperationExecutionResult result = run(request(c.operationType));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    EXPECT_EQ(FailureKind::kRefusedByRegister, result.failureKind) << result.message;
    EXPECT_EQ(1, sent(c.command));
    EXPECT_EQ(c.before, phase());
    EXPECT_EQ(DeviceState::kReady, session().state);
  }
}

// When not even the status can be read back, the answer says the registration may have taken
// place: it did, and the command is not sent again.
TEST_F(OperationFnTest, UnreadableStateAfterALostReplySaysItMayHaveHappened) {
  ASSERT_TRUE(emulator_.setListening(false, &error_)) << error_;
  emulator_.addFault(
      FaultRule::on(kCmdRegistration).connectionFault(ConnectionFault::kCloseAfterRequest));
  const OperationExecutionResult result = run(request(1));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ(FailureKind::kOutcomeUnknown, result.failureKind);
  EXPECT_NE(std::string::npos, result.message.find("могла быть выполнена")) << result.message;
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(FnPhase::kRegistered, phase());
  EXPECT_EQ(DeviceState::kReady, session().state);
  ASSERT_TRUE(emulator_.setListening(true, &error_)) << error_;
}

// A request that names no usable register is answered before anything reaches the register.
TEST_F(OperationFnTest, RequestsNamingNoUsableRegisterAreRefusedBeforeTheRegister) {
  FnRequest noDevice = request(1);
  noDevice.deviceId = "";
  FnRequest unknownDevice = request(1);
  unknownDevice.deviceId = "ZR24EMU0000000009999";
  FnRequest unknownType = request(1);
  unknownType.operationType = 4;
  const struct {
    const char* name;
    std::string document;
    OperationErrorLayer layer;
    int code;
    const char* text;
  } cases[] = {
      {"empty text", "", OperationErrorLayer::kContract, 2001, "Invalid XML document"},
      {"foreign root", "<Parameters INN=\"1234567894\"/>", OperationErrorLayer::kContract, 2001,
       "Expected OperationFnRequest or ParametersFiscal root element"},
      {"bare ParametersFiscal", "<ParametersFiscal TaxationSystems=\"0\"/>",
       OperationErrorLayer::kContract, 2004, "operationType must be 1, 2 or 3"},
      {"no deviceId", requestDocument(noDevice), OperationErrorLayer::kContract, 2003,
       "Missing required attribute: deviceId"},
      {"operation type 4", requestDocument(unknownType), OperationErrorLayer::kContract, 2004,
       "operationType must be 1, 2 or 3"},
      {"register not connected", requestDocument(unknownDevice), OperationErrorLayer::kCore,
       3005, "Device session is not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OperationExecutionResult result = handler_.execute(operations::kOperationFn, c.document);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(static_cast<int>(c.layer), static_cast<int>(result.layer));
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.text, result.message);
    EXPECT_EQ("", result.output);
  }
  EXPECT_TRUE(emulator_.requests().empty());
  expectReadyWithoutLastError();
}

// With nothing cached, the operation reads the register information itself: the FFD
// version the register reports and its firmware decide the record.
TEST_F(OperationFnTest, ReadsTheRegisterInformationBeforeRegistering) {
  setPhase(FnPhase::kRegistered);
  emulator_.withState([](EmulatorState& state) {
    state.firmwareVersion = "665.5.1";
    state.fnStorage.ffdCodeKkt = 4;
    // The settings cells the register information is read from.
    for (const auto& cell : {std::pair{30, 0}, {30, 1}, {30, 2}, {30, 3}, {85, 0}, {70, 0},
                             {83, 0}, {82, 0}}) {
      state.settings[cell] = "";
    }
  });
  ASSERT_FALSE(session().kktInfo.loaded);
  const OperationExecutionResult result = run(request(2));
  ASSERT_TRUE(result.ok) << result.message;
  const FnRegistrationRecord wire = lastRegistration();
  EXPECT_EQ(4, wire.ffdCode);
  EXPECT_EQ(0x2 | 0x20, wire.additionalModeMask);
  EXPECT_EQ("665.5.1", session().kktInfo.firmwareVersion);
  EXPECT_FALSE(session().kktInfo.loaded);  // read, then marked stale by the re-registration
}

// A register whose information cannot be read is still registered: the firmware comes from
// 0x02/70, the FFD version from the request alone (none here, so FFD 1.05).
TEST_F(OperationFnTest, RegistersWhenTheRegisterInformationCannotBeRead) {
  emulator_.withState([](EmulatorState& state) {
    state.firmwareVersion = "665.5.1";
    state.fnStorage.ffdCodeKkt = 4;
  });
  emulator_.addFault(FaultRule::on(0x02).sub("23").every().deviceError("01"));
  const OperationExecutionResult result = run(request(1));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(2, lastRegistration().ffdCode);
  int firmwareReads = 0;
  for (const auto& r : emulator_.requests()) {
    if (r.command == 0x02 && !r.fields.empty() && r.fields[0] == "70") ++firmwareReads;
  }
  EXPECT_EQ(1, firmwareReads);
  expectReadyWithoutLastError();
}

}  // namespace
}  // namespace zr24_driver
