// The command set against the emulated register, each scenario over loopback TCP and over a
// pseudo-terminal: shifts, sale, correction, cash and text documents, cancelling, the fiscal
// storage's life cycle, marking codes and packet-mode checks, with the register's strict
// model judging every command.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/register_emulator/device_model.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_protocol.h"
#include "transport/com_transport.h"
#include "transport/tcp_transport.h"

namespace {

using zr24_emulator::DeviceModelState;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;
using zr24_protocol::Zr24ExecOptions;

constexpr std::int64_t kFrozenClock = 1718268900;  // a fixed instant; the register's clock

// The options are positional: kWaitThrice differs from kWait only in the last value (3 instead of
// 1), kSilent only in the first (false); the packet-mode scenarios pass kSilent for the commands
// that go out without waiting.
const Zr24ExecOptions kWait{true, false, 1};
const Zr24ExecOptions kWaitThrice{true, false, 3};
const Zr24ExecOptions kSilent{false, false, 1};

// Formats an instant in the process's local time zone so expected dates match what the register
// reports; the 16-byte buffer fits the longest format used, twelve digits plus the terminator.
std::string localDate(std::int64_t seconds, const char* format) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // compare at position 0 never throws; a text shorter than the prefix compares unequal, so it
  // yields false.
  return text.compare(0, prefix.size(), prefix) == 0;
}

enum class Link { kTcp, kSerial };

const char* linkName(Link link) { return link == Link::kTcp ? "Tcp" : "Serial"; }
// gtest finds PrintTo by argument-dependent lookup and uses it to show the parameter in failure
// messages.
void PrintTo(Link link, std::ostream* out) { *out << linkName(link); }

// The strict register with a frozen clock, served over the given link.
class ScenarioBase : public ::testing::Test {
 protected:
  // Both transports are members built before link_ in declaration order; link_ refers to the one
  // the parameter picks and the other stays unused.
  explicit ScenarioBase(Link link)
      : kind_(link),
        link_(link == Link::kTcp ? static_cast<zr24_transport::ITransport&>(tcp_) : serial_) {}

  void SetUp() override {
    // The strict model and frozen clock are set before the emulator starts serving, so the very
    // first command already meets them.
    emulator_.withState([](zr24_emulator::DeviceState& state) {
      state.model.strict = true;
      state.frozenClock = kFrozenClock;
    });
    if (kind_ == Link::kTcp) {
      ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
      ASSERT_TRUE(link_.connect("127.0.0.1", emulator_.port(), 2000, &error_)) << error_;
    } else {
      ASSERT_TRUE(emulator_.startPty(&error_)) << error_;
      ASSERT_TRUE(link_.connect(emulator_.ptyPath(), 57600, 2000, &error_)) << error_;
    }
    // Restarts this link's packet id numbering so each scenario begins from the same point
    // whatever test ran before.
    zr24_protocol::resetPacketIdSequence(link_);
  }

  // Returns a copy by value: later commands do not change a state already taken, so each check
  // takes a fresh one after the step it checks.
  DeviceModelState model() const { return emulator_.stateSnapshot().model; }

  void openShift() {
    ASSERT_TRUE(protocol_.openShift(link_, "Кассир", "", "", &error_, 1)) << error_;
  }

  // Opens a sale check, adds one position of 100 and pays it in cash.
  void formPaidCheck(int documentType) {
    zr24_protocol::OpenDocumentExRequest open;
    open.documentType = documentType;
    open.number2 = 1;
    open.operatorName = "Кассир";
    ASSERT_TRUE(protocol_.openDocumentEx(link_, open, &error_, kWait)) << error_;
    // position() gives amount 2 × 50 = 100, which the payment of kind 0 for 100 covers exactly,
    // leaving the check ready to close but still open.
    ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Хлеб", 2, 50), &error_, kWait))
        << error_;
    ASSERT_TRUE(protocol_.registerPayment(link_, payment(0, 100), &error_, kWait)) << error_;
  }

  static zr24_protocol::FiscalPositionRequest position(const std::string& name, double quantity,
                                                       double price) {
    zr24_protocol::FiscalPositionRequest request;
    request.name = name;
    request.quantity = quantity;
    request.price = price;
    request.vatCode = 1;
    request.department = 1;
    request.paymentMethod = 4;
    request.calculationSubject = 1;
    // Derived rather than passed, so a quantity of 0 gives amount 0; the packet-mode scenario uses
    // that for its refused position.
    request.amount = quantity * price;
    return request;
  }

  static zr24_protocol::PaymentRequest payment(int kind, double amount) {
    zr24_protocol::PaymentRequest request;
    request.paymentKind = kind;
    request.amount = amount;
    return request;
  }

  // Counts every request the emulator received with that command byte, repeats included.
  int timesSent(std::uint8_t command) const { return emulator_.timesReceived(command); }

  const Link kind_;
  RegisterEmulator emulator_;
  zr24_transport::TcpTransport tcp_;
  zr24_transport::ComTransport serial_;
  zr24_transport::ITransport& link_;  // one of the two above
  zr24_protocol::Zr24Protocol protocol_;
  std::string error_;
};

class RegisterScenario : public ::testing::WithParamInterface<Link>, public ScenarioBase {
 protected:
  // WithParamInterface comes first so GetParam is usable in this constructor before ScenarioBase
  // needs the link.
  RegisterScenario() : ScenarioBase(GetParam()) {}
};

// Each scenario runs twice, once per link, with the suffix Tcp or Serial from the name generator.
INSTANTIATE_TEST_SUITE_P(Links, RegisterScenario, ::testing::Values(Link::kTcp, Link::kSerial),
                         [](const ::testing::TestParamInfo<Link>& info) {
                           return std::string(linkName(info.param));
                         });

TEST_P(RegisterScenario, ConnectionStatusClockAndTest) {
  std::string id;
  ASSERT_TRUE(protocol_.connectEquipmentA7RegisterData(link_, &id, &error_, 3)) << error_;
  EXPECT_EQ("ZR24EMU0000000000001", id);

  std::string text;
  ASSERT_TRUE(protocol_.runEquipmentTest(link_, true, &text, &error_, 3)) << error_;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 3.4.7", text);

  std::tm clock{};
  ASSERT_TRUE(protocol_.readKktDateTime(link_, &clock, &error_, 3)) << error_;
  char seen[16];
  std::strftime(seen, sizeof seen, "%d%m%y%H%M%S", &clock);
  EXPECT_EQ(localDate(kFrozenClock, "%d%m%y%H%M%S"), seen);

  // Moving the year on by one shifts the register's clock by about 365 × 86400 s; the tolerance of
  // a day plus an hour covers a leap day and a daylight-saving change in between.
  clock.tm_year += 1;
  ASSERT_TRUE(protocol_.setDateTime(link_, {clock}, {clock}, &error_, 3)) << error_;
  EXPECT_NEAR(365 * 86400, emulator_.stateSnapshot().clockOffsetSeconds, 86400 + 3600);
  ASSERT_TRUE(protocol_.commandStart(link_, {clock}, {clock}, &error_, 3)) << error_;
  EXPECT_EQ(1, emulator_.stateSnapshot().startOfWorkCount);

  std::string data;
  ASSERT_TRUE(protocol_.getDataKkt(link_, "0x00", &data, &error_)) << error_;
  // Fields of the reply are separated by the 0x1C byte, which the expectation spells out between
  // the three values.
  EXPECT_EQ("0\x1C" "2\x1C" "0", data);
}

TEST_P(RegisterScenario, ShiftReportsAndStatusWords) {
  openShift();
  int fatal = -1, current = -1, document = -1;
  ASSERT_TRUE(protocol_.getStatusFlags(link_, &fatal, &current, &document, &error_, 1));
  EXPECT_EQ(0x04, current & 0x04);  // shift open
  EXPECT_EQ(1, model().shiftNumber);

  // A second open does not fit: the register refuses it.
  EXPECT_FALSE(protocol_.openShift(link_, "Кассир", "", "", &error_, 1));
  // Refusals appear in error_ as text starting with the register's code in hex; only that prefix
  // is compared, since the rest comes from the model.
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x0F: ")) << error_;

  ASSERT_TRUE(protocol_.printXReport(link_, "Кассир", &error_, 1)) << error_;
  ASSERT_TRUE(protocol_.reportCurrentStatus(link_, "Кассир", "Адрес", "Зал", &error_, 1));
  ASSERT_TRUE(protocol_.printFnReceiptCopy(link_, 1, &error_, 1)) << error_;
  // Only copy 1 is recorded: the request for 999 is refused and leaves copiesPrinted as {1}, as
  // checked below.
  EXPECT_FALSE(protocol_.printFnReceiptCopy(link_, 999, &error_, 1));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x48: ")) << error_;

  ASSERT_TRUE(protocol_.closeShift(link_, "Кассир", "", "", &error_, 1)) << error_;
  ASSERT_TRUE(protocol_.getStatusFlags(link_, &fatal, &current, &document, &error_, 1));
  EXPECT_EQ(0, current & 0x04);
  EXPECT_FALSE(protocol_.closeShift(link_, "Кассир", "", "", &error_, 1));
  // Code 01 makes the engine ask the register why; the model answers with its reason.
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x01: ")) << error_;
  EXPECT_NE(std::string::npos, error_.find("Дополнительная информация: Смена не открыта"))
      << error_;

  const DeviceModelState state = model();
  EXPECT_EQ(1, state.xReports);
  EXPECT_EQ(1, state.settlementReports);
  EXPECT_EQ(std::vector<int>{1}, state.copiesPrinted);
  EXPECT_FALSE(state.shiftOpen);
}

TEST_P(RegisterScenario, SaleCheckWithPositionsPaymentsAndClose) {
  openShift();
  zr24_protocol::OpenDocumentExRequest open;
  open.documentType = 2;
  open.number2 = 1;
  open.operatorName = "Кассир";
  // The extras, the tagged requisite and the printed line each add one requisite, giving the count
  // of 3 checked at the end.
  open.taxationSystem = 1;
  ASSERT_TRUE(protocol_.openDocumentEx(link_, open, &error_, kWait)) << error_;

  zr24_protocol::PositionExtrasRequest extras;
  extras.additionalAttribute = "Доп";
  extras.documentDate = "01022025";
  ASSERT_TRUE(protocol_.setPositionExtras(link_, extras, &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Хлеб", 2, 45.5), &error_, kWait));
  zr24_protocol::FiscalPositionRequest milk = position("Молоко", 0, 80);
  milk.quantityText = "1/2";
  // With quantityText "1/2" the quantity field is 0, so the amount is set by hand to 40, half of
  // 80; with the bread's 2 × 45.5 = 91 the check totals 131.
  milk.amount = 40;
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, milk, &error_, kWait)) << error_;
  zr24_protocol::OfdRequisiteRequest requisite;
  requisite.tag = 1192;
  requisite.value = "Значение";
  ASSERT_TRUE(protocol_.printOfdRequisite(link_, requisite, &error_, kWait)) << error_;
  zr24_protocol::PrintRequisiteRequest line;
  line.text3 = "Спасибо";
  ASSERT_TRUE(protocol_.printRequisite(link_, line, &error_, kWait)) << error_;

  // Payments short of the total: the register will not close.
  ASSERT_TRUE(protocol_.registerPayment(link_, payment(1, 100), &error_, kWait)) << error_;
  zr24_protocol::CloseDocumentExRequest close;
  close.customerContact = "buyer@example.ru";
  zr24_protocol::CloseDocumentExResponse response;
  // At this point only 100 is paid against the 131 total.
  EXPECT_FALSE(protocol_.closeDocumentEx(link_, close, &response, &error_, kWait));
  EXPECT_NE(std::string::npos, error_.find("Сумма оплат меньше суммы чека")) << error_;

  // A further 50 in cash brings the payments to 150, at least the 131 total, so the same close
  // request now succeeds.
  ASSERT_TRUE(protocol_.registerPayment(link_, payment(0, 50), &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.closeDocumentEx(link_, close, &response, &error_, kWait)) << error_;

  const DeviceModelState state = model();
  ASSERT_EQ(1u, state.closedDocuments.size());
  const zr24_emulator::ClosedDocument& closed = state.closedDocuments[0];
  // The check's number field carries the fiscal document number (the shift's document came
  // first), not the check counter.
  EXPECT_EQ(closed.fnDocumentNumber, response.checkNumber);
  EXPECT_EQ(1, closed.checkNumber);
  EXPECT_EQ(closed.fiscalSign, response.fiscalSign);
  // The fiscal sign is checked only by length and by matching the value the model recorded.
  EXPECT_EQ(10u, response.fiscalSign.size());
  EXPECT_EQ(1, response.shiftNumber);
  EXPECT_EQ(1, response.shiftCheckNumber);
  EXPECT_EQ(closed.fnDocumentNumber, response.number1);
  EXPECT_EQ(localDate(kFrozenClock, "%d%m%y"), response.date);
  EXPECT_EQ(localDate(kFrozenClock, "%H%M%S"), response.time);

  ASSERT_EQ(2u, closed.document.positions.size());
  EXPECT_EQ("\x95\xAB\xA5\xA1", closed.document.positions[0].name);  // CP866 on the wire
  EXPECT_DOUBLE_EQ(0.5, closed.document.positions[1].quantity);
  EXPECT_DOUBLE_EQ(131.0, closed.document.total);
  ASSERT_EQ(2u, closed.document.payments.size());
  EXPECT_EQ(1, closed.document.payments[0].kind);
  EXPECT_EQ(3, closed.document.requisites);  // extras, tagged and printed requisite
  // Closing leaves no document open in the model.
  EXPECT_FALSE(state.document.has_value());
}

TEST_P(RegisterScenario, CancelDropsTheDocumentUnregistered) {
  openShift();
  formPaidCheck(2);
  int fatal = -1, current = -1, document = -1;
  ASSERT_TRUE(protocol_.getStatusFlags(link_, &fatal, &current, &document, &error_, 1));
  EXPECT_EQ(0x82, document);  // open sale check, paid: ready to be closed

  ASSERT_TRUE(protocol_.cancelDocument(link_, &error_, 1)) << error_;
  ASSERT_TRUE(protocol_.getStatusFlags(link_, &fatal, &current, &document, &error_, 1));
  EXPECT_EQ(0, document);
  const DeviceModelState state = model();
  EXPECT_TRUE(state.closedDocuments.empty());
  EXPECT_EQ(1, state.cancelledDocuments);
  // The cancelled check did not advance the check counter.
  EXPECT_EQ(0, state.checkNumber);

  // A second cancel finds nothing open and is refused with the model's text.
  EXPECT_FALSE(protocol_.cancelDocument(link_, &error_, 1));
  EXPECT_NE(std::string::npos, error_.find("Документ не открыт")) << error_;
  // A position with no document open is refused as well.
  EXPECT_FALSE(protocol_.addFiscalPosition(link_, position("Хлеб", 1, 1), &error_, kWait));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x01: ")) << error_;
}

TEST_P(RegisterScenario, CashInAndCashOut) {
  openShift();
  ASSERT_TRUE(protocol_.cashInOutcome(link_, 100, true, "Кассир", false, "", &error_)) << error_;
  ASSERT_TRUE(protocol_.cashInOutcome(link_, 30.5, false, "Кассир", true, "a@b.ru", &error_))
      << error_;
  const DeviceModelState state = model();
  ASSERT_EQ(2u, state.closedDocuments.size());
  EXPECT_EQ(4, state.closedDocuments[0].document.type);
  EXPECT_EQ(0x85, state.closedDocuments[1].document.type);
  EXPECT_TRUE(state.closedDocuments[1].document.electronic);
  EXPECT_DOUBLE_EQ(30.5, state.closedDocuments[1].document.total);
  // 100 in minus 30.5 out leaves 69.5, showing the first call (true) deposits and the second
  // (false) withdraws.
  EXPECT_DOUBLE_EQ(69.5, state.cashInDrawer);
  EXPECT_EQ(0, state.checkNumber);  // cash documents are no checks
}

// A cash operation that failed after its open must not stay open: a later status check would
// close it and register what the caller saw fail, and a retry would register it twice.
TEST_P(RegisterScenario, FailedCashOperationLeavesNoOpenDocument) {
  openShift();
  // The strict model refuses this withdrawal of 500 with code 0x0E.
  EXPECT_FALSE(protocol_.cashInOutcome(link_, 500, false, "Кассир", false, "", &error_));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x0E: ")) << error_;

  // The fault rule makes the emulator answer 0x31 with device error 50, so this cash-in fails at a
  // later step than the withdrawal above.
  emulator_.addFault(FaultRule::on(0x31).deviceError("50"));
  EXPECT_FALSE(protocol_.cashInOutcome(link_, 10, true, "Кассир", false, "", &error_));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x50: ")) << error_;

  int fatal = -1, current = -1, document = -1;
  ASSERT_TRUE(protocol_.getStatusFlags(link_, &fatal, &current, &document, &error_, 1));
  EXPECT_EQ(0, document);
  const DeviceModelState state = model();
  EXPECT_TRUE(state.closedDocuments.empty());
  // Two failures leave two cancelled documents and none closed, so the status check above found
  // nothing to close.
  EXPECT_EQ(2, state.cancelledDocuments);
  EXPECT_EQ(2, timesSent(0x32));
  EXPECT_EQ(2, timesSent(0x30));  // each sent once
  EXPECT_EQ(1, timesSent(0x31));

  // The retry then registers the operation exactly once.
  ASSERT_TRUE(protocol_.cashInOutcome(link_, 10, true, "Кассир", false, "", &error_)) << error_;
  // Exactly one closed document after the retry means neither failed attempt was registered.
  EXPECT_EQ(1u, model().closedDocuments.size());
}

TEST_P(RegisterScenario, TextDocumentIsClosedWithoutFiscalNumbers) {
  // No shift is opened here: the text document needs none and is closed without fiscal numbers.
  ASSERT_TRUE(protocol_.openDocument(link_, 1, "", {}, &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.printTextLine(link_, "Строка", 0, &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.printBarcode(link_, "8", "https://example.ru", &error_, kWait));
  ASSERT_TRUE(protocol_.closeDocument(link_, &error_, kWait)) << error_;
  const DeviceModelState state = model();
  ASSERT_EQ(1u, state.closedDocuments.size());
  EXPECT_EQ(1, state.closedDocuments[0].document.textLines);
  EXPECT_EQ(1, state.closedDocuments[0].document.barcodes);
  // fnDocumentNumber 0 marks that the text document received no fiscal number.
  EXPECT_EQ(0, state.closedDocuments[0].fnDocumentNumber);
}

TEST_P(RegisterScenario, CorrectionCheck) {
  openShift();
  zr24_protocol::OpenCorrectionCheckExRequest open;
  open.operatorName = "Кассир";
  open.correctionTypeMask = 1;
  open.correctionDate = "010225";
  open.correctionNumber = "17";
  open.correctionDescription = "Исправление";
  ASSERT_TRUE(protocol_.openCorrectionCheckEx(link_, open, &error_, kWaitThrice)) << error_;
  const auto requests = emulator_.requests();
  // The extended form sends 27 fields and carries the correction date unchanged in field 7.
  ASSERT_EQ(27u, requests.back().fields.size());
  EXPECT_EQ("010225", requests.back().fields[7]);
  EXPECT_TRUE(model().document->correction);

  // A second opening does not fit the open document.
  EXPECT_FALSE(protocol_.openCorrectionCheckEx(link_, open, &error_, kWait));
  EXPECT_NE(std::string::npos, error_.find("Документ уже открыт")) << error_;

  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Услуга", 1, 10), &error_, kWait));
  ASSERT_TRUE(protocol_.registerPayment(link_, payment(1, 10), &error_, kWait)) << error_;
  zr24_protocol::CloseDocumentExResponse response;
  ASSERT_TRUE(protocol_.closeDocumentEx(link_, {}, &response, &error_, kWait)) << error_;
  EXPECT_EQ(model().closedDocuments[0].fnDocumentNumber, response.checkNumber);
  EXPECT_TRUE(model().closedDocuments[0].document.correction);

  zr24_protocol::OpenCorrectionCheckRequest shortForm;
  shortForm.correctionDate = "0102";  // unreadable: an empty field, the register decides
  ASSERT_TRUE(protocol_.openCorrectionCheck(link_, shortForm, &error_, kWait)) << error_;
  // The short form sends 9 fields, and the four-digit date goes out as an empty field 7.
  EXPECT_EQ(9u, emulator_.requests().back().fields.size());
  EXPECT_EQ("", emulator_.requests().back().fields[7]);
}

TEST_P(RegisterScenario, FiscalStorageRegistrationAndClosing) {
  emulator_.withState([](zr24_emulator::DeviceState& state) {
    // The fiscal storage starts unregistered, so opening a shift is refused with 0x42.
    state.model.fnPhase = zr24_emulator::FnPhase::kNotRegistered;
  });
  EXPECT_FALSE(protocol_.openShift(link_, "Кассир", "", "", &error_, 1));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x42: ")) << error_;

  zr24_protocol::FnRegistrationWireParams params;
  params.kktNumber = "0000000000012345";
  params.inn = "7701234567";
  // The operator name is given as raw bytes and must reach field 5 of the request unchanged, as
  // checked below.
  params.operatorName = "\x8A\xA0";
  // Sentinel values (-1 and empty strings) show that the call really filled the response.
  zr24_protocol::FnRegistrationResponse response{-1, -1, "", ""};
  ASSERT_TRUE(protocol_.registerOrReregisterFn(link_, params, &response, &error_, 1)) << error_;
  DeviceModelState state = model();
  EXPECT_EQ(zr24_emulator::FnPhase::kRegistered, state.fnPhase);
  EXPECT_EQ(state.fnDocumentNumber, response.number2);
  EXPECT_EQ(0, response.number3);
  EXPECT_EQ(10u, response.text4.size());
  EXPECT_EQ(12u, response.text5.size());
  EXPECT_EQ(20u, emulator_.requests().back().fields.size());
  EXPECT_EQ("\x8A\xA0", emulator_.requests().back().fields[5]);

  openShift();
  // Closing the storage with a shift open is refused; after closeShift the same call succeeds with
  // a two-field request.
  EXPECT_FALSE(protocol_.closeFn(link_, "Кассир", "Адрес", "", nullptr, &error_, 1));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x0F: ")) << error_;
  ASSERT_TRUE(protocol_.closeShift(link_, "Кассир", "", "", &error_, 1)) << error_;
  response = {-1, -1, "", ""};
  ASSERT_TRUE(protocol_.closeFn(link_, "Кассир", "", "Зал", &response, &error_, 1)) << error_;
  EXPECT_EQ(2u, emulator_.requests().back().fields.size());
  state = model();
  EXPECT_EQ(zr24_emulator::FnPhase::kClosed, state.fnPhase);
  EXPECT_EQ(state.fnDocumentNumber, response.number2);

  // Once closed, the storage refuses registration with the same code as before it was registered.
  EXPECT_FALSE(protocol_.registerOrReregisterFn(link_, params, nullptr, &error_, 1));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x42: ")) << error_;
}

TEST_P(RegisterScenario, MarkingCodeCheckedConfirmedAndAttached) {
  emulator_.withState([](zr24_emulator::DeviceState& state) {
    // The status sequence is set before the shift opens; with it the poll loop below ends after
    // its third poll, as checked.
    state.model.markStatusSequence = {1, 1, 4};
  });
  openShift();

  zr24_protocol::MarkCodeAttachRequest unchecked;
  unchecked.code = "$30$30";
  // Attaching a code that was never checked is refused.
  EXPECT_FALSE(protocol_.markCodeAttach(link_, unchecked, &error_, kWait));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x7E: ")) << error_;

  zr24_protocol::MarkCodeCheckRequest check;
  check.code = "$01$30$31";
  check.plannedStatus = 1;
  check.quantity = "1.000000";
  zr24_protocol::MarkCodeCheckResponse response;
  ASSERT_TRUE(protocol_.markCodeCheck(link_, check, &response, &error_, kWaitThrice)) << error_;
  EXPECT_EQ(15, response.value1);
  EXPECT_EQ(0, response.value2);  // checked
  EXPECT_EQ(1, response.value5);

  int polls = 0;
  do {
    ASSERT_TRUE(protocol_.markCodeGetStatus(link_, &response, &error_, kWaitThrice)) << error_;
    ++polls;
  } while (response.requestStatusBpo() == 1 && polls < 10);
  EXPECT_EQ(0, response.requestStatusBpo());
  EXPECT_EQ(3, polls);

  ASSERT_TRUE(protocol_.markCodeConfirm(link_, 1, &error_, kWaitThrice)) << error_;
  zr24_protocol::OpenDocumentExRequest open;
  open.documentType = 2;
  ASSERT_TRUE(protocol_.openDocumentEx(link_, open, &error_, kWait)) << error_;
  zr24_protocol::MarkCodeAttachRequest attach;
  attach.code = check.code;
  attach.plannedStatus = 1;
  // response now holds the last status poll's answer, since markCodeGetStatus wrote into the same
  // object.
  attach.checkResult = response.value1;
  ASSERT_TRUE(protocol_.markCodeAttach(link_, attach, &error_, kWaitThrice)) << error_;
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Обувь", 1, 3000), &error_, kWait));
  ASSERT_TRUE(protocol_.registerPayment(link_, payment(1, 3000), &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.closeDocument(link_, &error_, kWait)) << error_;
  ASSERT_TRUE(protocol_.markCodeCloseSession(link_, &error_, kWaitThrice)) << error_;

  const DeviceModelState state = model();
  ASSERT_EQ(1u, state.markingCodes.size());
  EXPECT_TRUE(state.markingCodes[0].confirmed);
  EXPECT_TRUE(state.markingCodes[0].attached);
  // The checked code ends up on the check's first position.
  EXPECT_EQ("$01$30$31", state.closedDocuments.at(0).document.positions.at(0).markingCode);
  EXPECT_EQ(1, state.markSessionsClosed);
}

// The permissive register accepts what the strict one refuses, and still numbers its
// documents.
TEST_P(RegisterScenario, PermissiveModeAcceptsEverything) {
  emulator_.withState([](zr24_emulator::DeviceState& state) { state.model.strict = false; });
  // In permissive mode a position of quantity 0 is accepted with no shift and no document open.
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Хлеб", 0, 1), &error_, kWait));
  ASSERT_TRUE(protocol_.closeShift(link_, "", "", "", &error_, 1)) << error_;
  ASSERT_TRUE(protocol_.cancelDocument(link_, &error_, 1)) << error_;
  formPaidCheck(2);
  ASSERT_TRUE(protocol_.openDocumentEx(link_, {}, &error_, kWait)) << error_;  // a second open
  zr24_protocol::CloseDocumentExResponse response;
  ASSERT_TRUE(protocol_.closeDocumentEx(link_, {}, &response, &error_, kWait)) << error_;
  // Only one document closes after the two opens, and it still gets a fiscal document number.
  EXPECT_EQ(model().closedDocuments[0].fnDocumentNumber, response.checkNumber);
  EXPECT_EQ(1u, model().closedDocuments.size());
}

// In packet mode the positions and payments go out without waiting; a refused position must
// make the awaited close fail instead of registering a check without it.
using LinkAndTiming = std::tuple<Link, zr24_emulator::ReplyTiming>;

class PacketModeScenario : public ::testing::WithParamInterface<LinkAndTiming>,
                           public ScenarioBase {
 protected:
  // The tuple gives the link to ScenarioBase and the reply timing to the test through timing().
  PacketModeScenario() : ScenarioBase(std::get<0>(GetParam())) {}
  zr24_emulator::ReplyTiming timing() const { return std::get<1>(GetParam()); }
};

TEST_P(PacketModeScenario, RefusedSilentPositionFailsTheCheck) {
  // The timing is set before any command so every reply of the scenario follows it.
  emulator_.setReplyTiming(timing());
  openShift();
  zr24_protocol::OpenDocumentExRequest open;
  // Adding 0x10 to the document type asks for packet mode, as the packetMode check after it
  // confirms.
  open.documentType = 2 | 0x10;
  ASSERT_TRUE(protocol_.openDocumentEx(link_, open, &error_, kWait)) << error_;
  EXPECT_TRUE(model().document->packetMode);

  ASSERT_TRUE(protocol_.setPositionExtras(link_, {}, &error_, kSilent)) << error_;
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Хлеб", 1, 50), &error_, kSilent));
  // position() gives quantity 0 an amount of 0, which the strict model refuses; with kSilent the
  // call still returns true because its reply is not awaited.
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, position("Брак", 0, 50), &error_, kSilent));
  ASSERT_TRUE(protocol_.registerPayment(link_, payment(0, 100), &error_, kSilent)) << error_;
  // With immediate replies the test first waits until the emulator has written all of them, so the
  // refusal is already on the link when the close is awaited.
  if (timing() == zr24_emulator::ReplyTiming::kImmediate) {
    ASSERT_TRUE(emulator_.waitAllRepliesWritten(2000));
  }

  zr24_protocol::CloseDocumentExResponse response;
  EXPECT_FALSE(protocol_.closeDocumentEx(link_, {}, &response, &error_, kWaitThrice));
  EXPECT_TRUE(startsWith(error_, "ZR24 error 0x03 (команда 0x42): ")) << error_;
  EXPECT_NE(std::string::npos, error_.find("Некорректные количество или сумма позиции"))
      << error_;
  EXPECT_LE(timesSent(0x31), 1);  // never repeated
  EXPECT_TRUE(model().closedDocuments.empty());

  // The caller's scope then cancels the document.
  ASSERT_TRUE(protocol_.cancelDocument(link_, &error_, 3)) << error_;
  const DeviceModelState state = model();
  EXPECT_TRUE(state.closedDocuments.empty());
  EXPECT_FALSE(state.document.has_value());
  // The dropped check did not advance the check counter.
  EXPECT_EQ(0, state.checkNumber);
}

// Four combinations run, named from the link and the timing, such as TcpImmediate or SerialHeld.
INSTANTIATE_TEST_SUITE_P(
    LinksAndTimings, PacketModeScenario,
    ::testing::Combine(::testing::Values(Link::kTcp, Link::kSerial),
                       ::testing::Values(zr24_emulator::ReplyTiming::kImmediate,
                                         zr24_emulator::ReplyTiming::kHeldUntilAwaited)),
    [](const ::testing::TestParamInfo<LinkAndTiming>& info) {
      return std::string(linkName(std::get<0>(info.param))) +
             (std::get<1>(info.param) == zr24_emulator::ReplyTiming::kImmediate ? "Immediate"
                                                                                 : "Held");
    });

// A packet-mode check sent silently and a cash-in after it.
TEST_P(RegisterScenario, ShiftPacketModeCheckAndCashIn) {
  ASSERT_TRUE(protocol_.openShift(link_, "Кассир", "", "", &error_, 3)) << error_;
  // The {true} options open the check in packet mode, as the packetMode check at the end confirms.
  ASSERT_TRUE(protocol_.openDocument(link_, 2, "Кассир", {true}, &error_, kWait)) << error_;
  zr24_protocol::FiscalPositionRequest bread;
  bread.name = "Хлеб";
  bread.quantity = 1;
  bread.price = 45.5;
  bread.amount = 45.5;
  ASSERT_TRUE(protocol_.addFiscalPosition(link_, bread, &error_, kSilent)) << error_;
  zr24_protocol::PaymentRequest cash;
  // 50 paid against the 45.5 total covers it, so the awaited close succeeds.
  cash.amount = 50;
  ASSERT_TRUE(protocol_.registerPayment(link_, cash, &error_, kSilent)) << error_;
  zr24_protocol::CloseDocumentExResponse response;
  ASSERT_TRUE(protocol_.closeDocumentEx(link_, {}, &response, &error_, kWait)) << error_;
  EXPECT_EQ(emulator_.stateSnapshot().model.closedDocuments.at(0).fnDocumentNumber,
            response.checkNumber);
  EXPECT_EQ(1, response.shiftNumber);
  EXPECT_EQ(10u, response.fiscalSign.size());

  ASSERT_TRUE(protocol_.cashInOutcome(link_, 200, true, "Кассир", false, "", &error_)) << error_;
  const DeviceModelState state = emulator_.stateSnapshot().model;
  ASSERT_EQ(2u, state.closedDocuments.size());
  EXPECT_TRUE(state.closedDocuments[0].document.packetMode);
  EXPECT_DOUBLE_EQ(45.5, state.closedDocuments[0].document.total);
  EXPECT_EQ(4, state.closedDocuments[1].document.type);
  // The drawer holds exactly the 200 of the cash-in; the 50 paid for the check does not appear in
  // it.
  EXPECT_DOUBLE_EQ(200, state.cashInDrawer);
}

}  // namespace
