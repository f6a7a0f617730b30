// OperationFN end to end against the register emulator: registration, re-registration and
// closing; every refusal with neither 0x60 nor 0x71 sent; the 0x60 fields as the emulator
// decoded them, compared with a table written here; a lost reply settled by the fiscal
// storage's state, the command never sent twice; the register information marked stale.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "contracts/fiscal_parameters_dto.h"
#include "driver/driver_core.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::OperationFnRequestDto;
using zr24_contracts::dto::ParametersFiscalDto;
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

class OperationFnTest : public ::testing::Test {
 protected:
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

  OperationFnRequestDto request(int operationType) const {
    OperationFnRequestDto request;
    request.deviceId = deviceId_;
    request.operationType = operationType;
    ParametersFiscalDto& p = request.parametersFiscal;
    p.kktNumber = kRegNumber;
    p.inn = kInn;
    p.taxationSystems = "0,3";
    p.companyName = "ООО \"Ромашка\"{nl}филиал №2";
    p.saleAddress = "г. Москва, ул. Ленина, 1";
    p.saleLocation = "Торговый зал";
    p.ofdCompany = "ООО Оператор";
    p.ofdCompanyInn = "7704211201";
    p.senderEmail = "kassa@example.ru";
    p.cashierName = "Петрова А.А.";
    p.cashierInn = "123456789047";
    p.isOnline = true;
    p.agentTypes = "0";
    p.isMarking = true;
    p.isCateringServices = true;
    return request;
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
  std::string deviceId_;
  std::string error_;
};

TEST_F(OperationFnTest, RegistersWithEveryFieldOnTheWire) {
  emulator_.withState([](EmulatorState& state) { state.firmwareVersion = "665.4.24"; });
  OperationFnRequestDto fn = request(1);
  fn.parametersFiscal.ffdVersion = "1.2";
  const OperationResult result = core_.operationFn(fn);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("", result.value);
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
  OperationFnRequestDto fn = request(1);
  const OperationResult result = core_.operationFn(fn);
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
  const OperationResult result = core_.operationFn(request(2));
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
  OperationFnRequestDto fn = request(3);
  fn.parametersFiscal.cashierInn = "12345";  // not checked when closing
  fn.parametersFiscal.cashierName = "";
  const OperationResult result = core_.operationFn(fn);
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
  OperationFnRequestDto fn = request(3);
  fn.parametersFiscal.isOffline = true;
  const OperationResult result = core_.operationFn(fn);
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
    void (*change)(ParametersFiscalDto&);
    int code;
    const char* text;
  };
  const auto none = [](EmulatorState&) {};
  const auto keep = [](ParametersFiscalDto&) {};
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
       [](ParametersFiscalDto& p) { p.cashierInn = "12345678904"; }, 2033,
       "Некорректный ИНН кассира"},
      {"cashier INN with a letter", 2, none,
       [](ParametersFiscalDto& p) { p.cashierInn = "12345678904A"; }, 2033,
       "Некорректный ИНН кассира"},
      {"BSO under FFD 1.0", 1, none,
       [](ParametersFiscalDto& p) {
         p.bsoSing = true;
         p.ffdVersion = "1.0";
       },
       2009, "Режим БСО/автомат недоступен для ФФД 1.0"},
      {"no taxation", 1, none, [](ParametersFiscalDto& p) { p.taxationSystems = ""; }, 2,
       "Не задана система налогообложения"},
      {"organisation INN", 1, none, [](ParametersFiscalDto& p) { p.inn = "1234567890"; }, 2010,
       "Некорректный ИНН организации"},
      {"no place of settlement", 1, none, [](ParametersFiscalDto& p) { p.saleLocation = ""; }, 2017,
       "Не указан адрес места расчётов"},
      {"registration number does not match", 1, none,
       [](ParametersFiscalDto& p) { p.kktNumber = "1234567890054949"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
      {"registration number with a letter", 2, none,
       [](ParametersFiscalDto& p) { p.kktNumber = "12345678900549X8"; }, 2011,
       "Некорректный регистрационный номер ККТ"},
      {"registration number of 17 digits", 2, none,
       [](ParametersFiscalDto& p) { p.kktNumber = "01234567890054948"; }, 2011,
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
    OperationFnRequestDto fn = request(c.operationType);
    c.change(fn.parametersFiscal);
    const OperationResult result = core_.operationFn(fn);
    EXPECT_FALSE(result.ok);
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
  OperationFnRequestDto fn = request(1);
  fn.parametersFiscal.kktNumber = "1234567890054949";
  const OperationResult result = core_.operationFn(fn);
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
    const OperationResult result = core_.operationFn(request(c.operationType));
    EXPECT_TRUE(result.ok) << result.message;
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
    const OperationResult result = core_.operationFn(request(c.operationType));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(3006, result.code);
    EXPECT_EQ(std::string::npos, result.message.find("могла быть выполнена")) << result.message;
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
  const OperationResult result = core_.operationFn(request(1));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ(std::string::npos, result.message.find("могла быть выполнена")) << result.message;
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(FnPhase::kNotRegistered, phase());
}

// When not even the status can be read back, the answer says the registration may have taken
// place: it did, and the command is not sent again.
TEST_F(OperationFnTest, UnreadableStateAfterALostReplySaysItMayHaveHappened) {
  ASSERT_TRUE(emulator_.setListening(false, &error_)) << error_;
  emulator_.addFault(
      FaultRule::on(kCmdRegistration).connectionFault(ConnectionFault::kCloseAfterRequest));
  const OperationResult result = core_.operationFn(request(1));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(3006, result.code);
  EXPECT_NE(std::string::npos, result.message.find("могла быть выполнена")) << result.message;
  EXPECT_EQ(1, sent(kCmdRegistration));
  EXPECT_EQ(FnPhase::kRegistered, phase());
  EXPECT_EQ(DeviceState::kReady, session().state);
  ASSERT_TRUE(emulator_.setListening(true, &error_)) << error_;
}

}  // namespace
}  // namespace zr24_driver
