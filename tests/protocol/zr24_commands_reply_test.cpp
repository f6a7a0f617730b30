// Replies of the command methods read back field by field (short and malformed replies
// included), the methods' own failure texts, and how options and attempts reach the engine.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "fixtures/failure_record/failure_record_expectations.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_commands_test_support.h"
#include "protocol/zr24_protocol.h"

namespace {

using zr24_commands_test::ScriptedRegisterLink;
using zr24_commands_test::WireReply;
using zr24_commands_test::WireRequest;
using zr24_protocol::Zr24ExecOptions;
using zr24_protocol::Zr24Protocol;
using zr24_test::expectNothingRecorded;
using zr24_test::expectRecorded;
using zr24_test::plantEarlierFailure;
using zr24_transport::FailureKind;

using zr24_commands_test::waitOnce;

// The cases fix how the identifier is cut from the 0xA7 reply. It is the text before the first
// field separator or semicolon, and only its last 36 characters are kept: "0123" followed by 36
// 'z' loses its first four characters.
TEST(ConnectCommand, TakesTheIdentifierFromTheReply) {
  const std::string forty(40, 'x');
  const struct {
    const char* name;
    std::string data;
    std::string id;
  } kCases[] = {
      {"first field", "ABC\x1C" "DEF\x1C" "1", "ABC"},
      {"text before a semicolon", "ABC;DEF", "ABC"},
      {"the whole data", "ZR24EMU0000000000001", "ZR24EMU0000000000001"},
      {"forty characters keep their last 36", "0123" + std::string(36, 'z'),
       std::string(36, 'z')},
      {"leading semicolon gives an empty identifier", ";ABC", ""},
      {"empty data", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedRegisterLink link;
    link.answer(0xA7, WireReply::ok(c.data));
    // Seeding "old" makes the empty cases prove that the output is overwritten with an empty
    // string rather than left as it was.
    std::string id = "old";
    std::string error;
    // Three attempts are allowed, but an accepted reply ends the exchange after one ENQ probe, one
    // drain and one 0xA7 request sent without fields.
    ASSERT_TRUE(Zr24Protocol().connectEquipmentA7RegisterData(link, &id, &error, 3)) << error;
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(1, link.enqCount());
    EXPECT_EQ(1, link.drainCount());
    EXPECT_EQ(std::vector<int>{0xA7}, link.commands());
    EXPECT_TRUE(link.requests()[0].fields.empty());
  }
}

// Three failure routes are covered: an output refused before sending, an error code from the
// register, and a probe answered with something other than ACK.
TEST(ConnectCommand, ReportsMissingOutputAndDeviceErrors) {
  ScriptedRegisterLink link;
  std::string error;
  // The planted record means the following expectRecorded can only pass on a record written by
  // this call.
  plantEarlierFailure(link);
  // A null identifier output is refused before the ENQ probe, so the enqueue count stays 0 and no
  // request is stored.
  EXPECT_FALSE(Zr24Protocol().connectEquipmentA7RegisterData(link, nullptr, &error, 1));
  EXPECT_EQ("EquipmentId OUT is not provided", error);
  expectRecorded(link, FailureKind::kRefusedBeforeSending, 0xA7, error);
  EXPECT_EQ(0, link.enqCount());
  EXPECT_TRUE(link.requests().empty());

  // With two attempts the refused command is sent twice. The error text starts with "ZR24 error
  // 0x0E: ", and the record carries the register's own code "0E".
  link.answer(0xA7, WireReply::error("0E"));
  std::string id;
  EXPECT_FALSE(Zr24Protocol().connectEquipmentA7RegisterData(link, &id, &error, 2));
  EXPECT_EQ(0u, error.rfind("ZR24 error 0x0E: ", 0)) << error;
  EXPECT_EQ("0E", expectRecorded(link, FailureKind::kRefusedByRegister, 0xA7, error).registerCode);
  EXPECT_EQ(2u, link.requests().size());  // the attempts of the connection

  // A probe that gets no acknowledgement ends the connect before 0xA7.
  ScriptedRegisterLink silent;
  // When the probe gets an unexpected answer, no command is ever sent, so the record is kNoReply
  // with command -1 and the request list stays empty.
  silent.setEnqAnswer("\x15");
  EXPECT_FALSE(Zr24Protocol().connectEquipmentA7RegisterData(silent, &id, &error, 1));
  EXPECT_EQ("Invalid ENQ response: expected ACK", error);
  expectRecorded(silent, FailureKind::kNoReply, -1, error);
  EXPECT_TRUE(silent.requests().empty());
}

// The first three fields are read as strict integers: digits with an optional leading minus, and
// no plus sign or blanks. Fewer than three fields fails before any output is written. A bad field
// stops parsing after the earlier fields were stored: "3", "a", "0" leaves fatal = 3 while current
// and document stay at -9.
TEST(StatusCommand, ReadsThreeStrictIntegers) {
  const struct {
    const char* name;
    std::string data;
    bool ok;
    const char* error;
    int fatal, current, document;  // -9: not written
  } kCases[] = {
      {"three fields", "0\x1C" "2\x1C" "0", true, "", 0, 2, 0},
      {"later fields ignored", "1\x1C" "4\x1C" "8\x1C" "x", true, "", 1, 4, 8},
      {"leading minus accepted", "-1\x1C" "0\x1C" "0", true, "", -1, 0, 0},
      {"two fields", "0\x1C" "2", false, "Некорректный ответ команды 0x00", -9, -9, -9},
      {"empty data", "", false, "Некорректный ответ команды 0x00", -9, -9, -9},
      {"letter in the second", "3\x1C" "a\x1C" "0", false,
       "Не удалось разобрать статусы fStatus/cStatus/dStatus", 3, -9, -9},
      {"plus sign", "+3\x1C" "0\x1C" "0", false,
       "Не удалось разобрать статусы fStatus/cStatus/dStatus", -9, -9, -9},
      {"leading blank in the third", "3\x1C" "4\x1C" " 0", false,
       "Не удалось разобрать статусы fStatus/cStatus/dStatus", 3, 4, -9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedRegisterLink link;
    link.answer(0x00, WireReply::ok(c.data));
    // The -9 seeds show exactly which outputs a partial failure wrote before it stopped.
    int fatal = -9, current = -9, document = -9;
    std::string error;
    // The earlier failure is planted on every case. Successful cases must end with nothing
    // recorded, so a good reply clears the record.
    plantEarlierFailure(link);
    EXPECT_EQ(c.ok, Zr24Protocol().getStatusFlags(link, &fatal, &current, &document, &error, 1));
    EXPECT_EQ(c.error, error);
    if (c.ok) {
      expectNothingRecorded(link);
    } else {
      // The register answered "00", but nothing readable: no reply of its own came.
      expectRecorded(link, FailureKind::kNoReply, 0x00, error);
    }
    EXPECT_EQ(c.fatal, fatal);
    EXPECT_EQ(c.current, current);
    EXPECT_EQ(c.document, document);
  }

  // One null output among three is enough to refuse before sending, even though the other two
  // pointers are valid.
  ScriptedRegisterLink link;
  int value = 0;
  std::string error;
  plantEarlierFailure(link);
  EXPECT_FALSE(Zr24Protocol().getStatusFlags(link, &value, nullptr, &value, &error, 1));
  EXPECT_EQ("Выходные параметры статуса не переданы", error);
  expectRecorded(link, FailureKind::kRefusedBeforeSending, 0x00, error);
  EXPECT_TRUE(link.requests().empty());
}

// The date field is read as day, month and two-digit year, and the time field as hours, minutes
// and seconds. "250624" gives tm_mday 25, tm_mon 5 and tm_year 124, and the third field is
// ignored.
TEST(ClockCommand, ReadsDateAndTime) {
  ScriptedRegisterLink link;
  link.answer(0x13, WireReply::ok("250624\x1C" "123045\x1C" "extra"));
  std::tm value{};
  // Nonzero tm_wday and tm_isdst show that the whole struct is replaced, not just the six parsed
  // fields.
  value.tm_wday = 5;
  value.tm_isdst = 1;
  std::string error;
  ASSERT_TRUE(Zr24Protocol().readKktDateTime(link, &value, &error, 1)) << error;
  EXPECT_EQ(25, value.tm_mday);
  EXPECT_EQ(5, value.tm_mon);
  EXPECT_EQ(124, value.tm_year);
  EXPECT_EQ(12, value.tm_hour);
  EXPECT_EQ(30, value.tm_min);
  EXPECT_EQ(45, value.tm_sec);
  EXPECT_EQ(0, value.tm_isdst);  // built from an all-zero record
  EXPECT_EQ(0, value.tm_wday);

  const struct {
    const char* name;
    std::string data;
    const char* error;
  } kFailures[] = {
      {"one field", "250624", "Некорректный ответ даты/времени ККТ (0x13)"},
      {"four-digit time", "250624\x1C" "1230", "Не удалось разобрать дату/время ККТ"},
      {"letters in the date", "25AB24\x1C" "123045", "Не удалось разобрать дату/время ККТ"},
      {"short date", "2506\x1C" "123045", "Не удалось разобрать дату/время ККТ"},
      {"blank in the time", "250624\x1C" "12 045", "Не удалось разобрать дату/время ККТ"},
  };
  // A single field gives the "incorrect reply" text, while two malformed fields give the "could
  // not parse" text. Both are recorded as kNoReply under 0x13, and the caller's struct keeps its
  // seeded tm_year of 77.
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    link.answer(0x13, WireReply::ok(c.data));
    std::tm untouched{};
    untouched.tm_year = 77;
    EXPECT_FALSE(Zr24Protocol().readKktDateTime(link, &untouched, &error, 1));
    EXPECT_EQ(c.error, error);
    expectRecorded(link, FailureKind::kNoReply, 0x13, error);
    EXPECT_EQ(77, untouched.tm_year);
  }
  // The planted failure must be replaced by the refusal for the null dateTime, which is recorded
  // before anything is sent.
  plantEarlierFailure(link);
  EXPECT_FALSE(Zr24Protocol().readKktDateTime(link, nullptr, &error, 1));
  EXPECT_EQ("Выходной параметр dateTime не передан", error);
  expectRecorded(link, FailureKind::kRefusedBeforeSending, 0x13, error);
}

TEST(EquipmentTest, ProbesAndReadsFactoryNumberAndFirmware) {
  ScriptedRegisterLink link;
  // The responder echoes the requested key as the first field. Key "1" carries the factory number
  // and key "70" the firmware version, and any other request is refused.
  link.setResponder([](const WireRequest& request) {
    if (request.command == 0x02 && request.fields == std::vector<std::string>{"1"}) {
      return WireReply::ok("1\x1C" "0000000000000001");
    }
    if (request.command == 0x02 && request.fields == std::vector<std::string>{"70"}) {
      return WireReply::ok("70\x1C" "3.4.7\x1C" "rest");
    }
    return WireReply::error("02");
  });
  Zr24Protocol protocol;
  std::string text;
  std::string error;
  // A full test sends two 0x02 requests, the number query first and then the firmware query, and
  // builds the text from the second field of each reply.
  ASSERT_TRUE(protocol.runEquipmentTest(link, true, &text, &error, 1)) << error;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 3.4.7", text);
  EXPECT_EQ((std::vector<int>{0x02, 0x02}), link.commands());

  // After clearing, neither a non-full test nor a full test with a null text sends any 0x02
  // request. Only ENQ probes are counted.
  link.clear();
  ASSERT_TRUE(protocol.runEquipmentTest(link, false, &text, &error, 1));
  EXPECT_EQ("PING_OK", text);
  ASSERT_TRUE(protocol.runEquipmentTest(link, true, nullptr, &error, 1));
  EXPECT_TRUE(link.requests().empty());
  EXPECT_EQ(3, link.enqCount());

  // Without the echo the value is the reply's first field.
  link.setResponder([](const WireRequest&) { return WireReply::ok("77"); });
  ASSERT_TRUE(protocol.runEquipmentTest(link, true, &text, &error, 1));
  EXPECT_EQ("Устройство с зав. № 77, версия прошивки 77", text);

  // Only the firmware query is refused. The whole test still fails, reporting the register code
  // under command 0x02.
  link.setResponder([](const WireRequest& request) {
    return request.fields[0] == "70" ? WireReply::error("0E") : WireReply::ok("1\x1C" "5");
  });
  EXPECT_FALSE(protocol.runEquipmentTest(link, true, &text, &error, 1));
  EXPECT_EQ(0u, error.rfind("ZR24 error 0x0E: ", 0)) << error;
  EXPECT_EQ("0E", expectRecorded(link, FailureKind::kRefusedByRegister, 0x02, error).registerCode);
}

// Reply fields fill the response in order and stop where the data ends. Numeric fields accept
// leading digits, so "00012" gives 12 and "5z" gives 5, but keep their old value when no digit
// leads ("x", "abc"). Text fields take even empty strings: "7", "", "", "12" sets number1 7, two
// empty texts and checkNumber 12, and leaves the rest as seeded.
TEST(CloseDocumentReply, FillsTheResponseAsFarAsTheReplyGoes) {
  const std::string fs = "\x1C";
  const struct {
    const char* name;
    std::string data;
    zr24_protocol::CloseDocumentExResponse expected;
  } kCases[] = {
      {"nine fields",
       "1" + fs + "t2" + fs + "t3" + fs + "17" + fs + "1234567890" + fs + "4" + fs + "9" + fs +
           "130624" + fs + "101500" + fs + "ignored",
       {1, "t2", "t3", 17, "1234567890", 4, 9, "130624", "101500"}},
      {"five fields, the rest untouched", "7" + fs + fs + fs + "12",
       {7, "", "", 12, "old", -1, -1, "old", "old"}},
      {"no data leaves everything", "", {-1, "old", "old", -1, "old", -1, -1, "old", "old"}},
      {"leading zeros", "1" + fs + fs + fs + "00012", {1, "", "", 12, "old", -1, -1, "old", "old"}},
      {"letters keep the number", "x" + fs + "a" + fs + "b" + fs + "abc" + fs + "FS" + fs + "5z",
       {-1, "a", "b", -1, "FS", 5, -1, "old", "old"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedRegisterLink link;
    link.answer(0x31, WireReply::ok(c.data));
    // The -1 and "old" seeds reveal which members the parser wrote.
    zr24_protocol::CloseDocumentExResponse response{-1, "old", "old", -1, "old", -1, -1, "old",
                                                    "old"};
    std::string error;
    ASSERT_TRUE(Zr24Protocol().closeDocumentEx(link, zr24_protocol::CloseDocumentExRequest{},
                                               &response, &error, waitOnce()))
        << error;
    EXPECT_EQ(c.expected.number1, response.number1);
    EXPECT_EQ(c.expected.text2, response.text2);
    EXPECT_EQ(c.expected.text3, response.text3);
    EXPECT_EQ(c.expected.checkNumber, response.checkNumber);
    EXPECT_EQ(c.expected.fiscalSign, response.fiscalSign);
    EXPECT_EQ(c.expected.shiftNumber, response.shiftNumber);
    EXPECT_EQ(c.expected.shiftCheckNumber, response.shiftCheckNumber);
    EXPECT_EQ(c.expected.date, response.date);
    EXPECT_EQ(c.expected.time, response.time);
  }
}

// Both FN commands share one reader that skips the first field. It needs at least five fields, or
// it leaves all four members untouched. A number that does not parse also leaves the following
// number unset ("q" in place of 5 keeps both at -1), but the two texts are still stored. Leading
// blanks, a minus sign and trailing blanks are accepted.
TEST(FiscalStorageReply, StoresFourValuesAfterTheFirstField) {
  const std::string fs = "\x1C";
  const struct {
    const char* name;
    std::string data;
    int number2, number3;
    const char* text4;
    const char* text5;
  } kCases[] = {
      {"four values", "A" + fs + "5" + fs + "7" + fs + "X" + fs + "Y", 5, 7, "X", "Y"},
      {"more fields ignored", "A" + fs + "5" + fs + "7" + fs + "X" + fs + "Y" + fs + "Z", 5, 7,
       "X", "Y"},
      {"letter in place of 5", "A" + fs + "q" + fs + "7" + fs + "X" + fs + "Y", -1, -1, "X", "Y"},
      {"letter in place of 7", "A" + fs + "5" + fs + "q" + fs + "X" + fs + "Y", 5, -1, "X", "Y"},
      {"leading blanks and sign", "A" + fs + " -5" + fs + "7 " + fs + "X" + fs + "Y", -5, 7, "X",
       "Y"},
      {"three after the first", "A" + fs + "5" + fs + "7" + fs + "X", -1, -1, "old", "old"},
      {"no separator", "5", -1, -1, "old", "old"},
      {"empty", "", -1, -1, "old", "old"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case runs once through registration (0x60) and once through the FN close (0x71) to show
    // the same reading.
    for (int command : {0x60, 0x71}) {
      ScriptedRegisterLink link;
      link.answer(command, WireReply::ok(c.data));
      zr24_protocol::FnRegistrationResponse response{-1, -1, "old", "old"};
      std::string error;
      Zr24Protocol protocol;
      const bool ok = command == 0x60
                          ? protocol.registerOrReregisterFn(
                                link, zr24_protocol::FnRegistrationWireParams{}, &response,
                                &error, 1)
                          : protocol.closeFn(link, "op", "", "", &response, &error, 1);
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(c.number2, response.number2);
      EXPECT_EQ(c.number3, response.number3);
      EXPECT_EQ(c.text4, response.text4);
      EXPECT_EQ(c.text5, response.text5);
    }
  }
}

TEST(MarkingCodeReply, CheckAndStatusFillTheirValues) {
  Zr24Protocol protocol;
  ScriptedRegisterLink link;
  std::string error;
  zr24_protocol::MarkCodeCheckResponse response{-1, -1, -1, -1, -1, -1, -1};

  // The check reply skips its first field and maps the next five to value1..value5. value6 belongs
  // to the status reply and stays -1.
  link.answer(0x79, WireReply::ok("1\x1C" "3\x1C" "0\x1C" "1\x1C" "5\x1C" "6"));
  ASSERT_TRUE(protocol.markCodeCheck(link, {}, &response, &error, waitOnce())) << error;
  EXPECT_EQ(3, response.value1);
  EXPECT_EQ(0, response.value2);
  EXPECT_EQ(1, response.value3);
  EXPECT_EQ(5, response.value4);
  EXPECT_EQ(6, response.value5);
  EXPECT_EQ(-1, response.value6);
  EXPECT_TRUE(response.value2 == 0);      // checked
  EXPECT_TRUE((response.value1 & 2) != 0);  // checking result

  response = {-1, -1, -1, -1, -1, -1, -1};
  // A two-field reply sets only value1, and the later values keep their previous contents.
  link.answer(0x79, WireReply::ok("1\x1C" "9"));
  ASSERT_TRUE(protocol.markCodeCheck(link, {}, &response, &error, waitOnce()));
  EXPECT_EQ(9, response.value1);
  EXPECT_EQ(-1, response.value2);
  EXPECT_EQ(-1, response.value5);

  // The position still advances past unreadable or empty fields. "x" and "" keep value1 and
  // value2, so "4" lands in value3.
  link.answer(0x79, WireReply::ok("1\x1C" "x\x1C\x1C" "4"));
  ASSERT_TRUE(protocol.markCodeCheck(link, {}, &response, &error, waitOnce()));
  EXPECT_EQ(9, response.value1);  // unreadable: kept
  EXPECT_EQ(-1, response.value2);  // empty: kept
  EXPECT_EQ(4, response.value3);

  link.answer(0x79, WireReply::ok("0\x1C" "4\x1C" "2"));
  // The status reply maps its second and third fields to value6 and value7 and leaves the check
  // values as they were.
  ASSERT_TRUE(protocol.markCodeGetStatus(link, &response, &error, waitOnce()));
  EXPECT_EQ(4, response.value6);
  EXPECT_EQ(2, response.value7);
  EXPECT_EQ(9, response.value1);  // the status reply does not touch the check values

  // A null record still sends the command and passes its result on.
  link.clear();
  link.answer(0x79, WireReply::error("0E"));
  // A null record does not stop the request. The register's refusal is reported with the usual
  // "0x0E" prefix after exactly one request.
  EXPECT_FALSE(protocol.markCodeGetStatus(link, nullptr, &error, waitOnce()));
  EXPECT_EQ(1u, link.requests().size());
  EXPECT_EQ(0u, error.rfind("ZR24 error 0x0E: ", 0)) << error;
  link.answer(0x79, WireReply::ok("0\x1C" "4"));
  EXPECT_TRUE(protocol.markCodeGetStatus(link, nullptr, &error, waitOnce()));
}

// requestStatusBpo maps value6 4 to 0 and value6 0 to 2. Every other value tried, including -1 and
// 5, maps to 1.
TEST(MarkingCodeReply, StatusMapsToTheCheckState) {
  const struct {
    int value6;
    int bpo;
  } kCases[] = {{4, 0}, {0, 2}, {1, 1}, {2, 1}, {3, 1}, {-1, 1}, {5, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value6);
    zr24_protocol::MarkCodeCheckResponse response;
    response.value6 = c.value6;
    EXPECT_EQ(c.bpo, response.requestStatusBpo());
  }
}

TEST(GenericDataRequest, AnswersStatusAndRejectsUnknownKeys) {
  ScriptedRegisterLink link;
  Zr24Protocol protocol;
  std::string data;
  std::string error;
  // "Status" is answered from the link's connection state without any request, and a null data
  // pointer is accepted.
  EXPECT_TRUE(protocol.getDataKkt(link, "Status", &data, &error));
  EXPECT_EQ("Ready", data);
  link.setConnected(false);
  EXPECT_TRUE(protocol.getDataKkt(link, "Status", nullptr, &error));
  EXPECT_TRUE(protocol.getDataKkt(link, "Status", &data, &error));
  EXPECT_EQ("Disconnected", data);
  EXPECT_TRUE(link.requests().empty());

  // Keys are case sensitive and must be "0x" followed by two hex digits, optionally followed by
  // ":" and a field. Each rejected key replaces the planted failure with a refusal under command
  // -1.
  for (const char* key : {"status", "0x0G", "0x1", "x00", "0x00X", ""}) {
    SCOPED_TRACE(key);
    plantEarlierFailure(link);
    EXPECT_FALSE(protocol.getDataKkt(link, key, &data, &error));
    EXPECT_EQ("Unsupported GetDataKkt key", error);
    expectRecorded(link, FailureKind::kRefusedBeforeSending, -1, error);
  }
  EXPECT_TRUE(link.requests().empty());

  link.answer(0x02, WireReply::ok("1\x1C" "abc"));
  // The reply data is returned whole, separators included, not split into fields.
  ASSERT_TRUE(protocol.getDataKkt(link, "0x02:1", &data, &error)) << error;
  EXPECT_EQ("1\x1C" "abc", data);

  // One attempt only, whatever the connection's retry count.
  link.clear();
  link.answer(0x02, WireReply::error("0E"));
  EXPECT_FALSE(protocol.getDataKkt(link, "0x02:1", &data, &error));
  EXPECT_EQ(1u, link.requests().size());
}

TEST(CommandOptions, AttemptCountsAndOptionsReachTheEngine) {
  Zr24Protocol protocol;
  std::string error;
  {
    ScriptedRegisterLink link;
    link.answer(0x23, WireReply::error("0E"));
    // The integer argument of openShift is the attempt count: three refusals produce three
    // requests.
    EXPECT_FALSE(protocol.openShift(link, "op", "", "", &error, 3));
    EXPECT_EQ(3u, link.requests().size());
    EXPECT_EQ(0u, error.rfind("ZR24 error 0x0E: ", 0)) << error;
  }
  {
    ScriptedRegisterLink link;
    link.answer(0x42, WireReply::error("0E"));
    // The last member of Zr24ExecOptions is the attempt count as well, giving two requests here.
    EXPECT_FALSE(protocol.addFiscalPosition(link, {}, &error, Zr24ExecOptions{true, false, 2}));
    EXPECT_EQ(2u, link.requests().size());
  }
  {
    // A silent send reads nothing: its refusal surfaces at the next awaited command.
    ScriptedRegisterLink link;
    link.answer(0x42, WireReply::error("0E"));
    // With the first option false the reply is not read, so the call succeeds although the
    // register refused it.
    ASSERT_TRUE(protocol.addFiscalPosition(link, {}, &error, Zr24ExecOptions{false, false, 1}));
    // The awaited close reports the earlier 0x42 refusal in its text and fails before sending its
    // own command.
    EXPECT_FALSE(protocol.closeDocument(link, &error, Zr24ExecOptions{true, false, 3}));
    EXPECT_NE(std::string::npos, error.find("(команда 0x42)")) << error;
    EXPECT_EQ(std::vector<int>{0x42}, link.commands());  // the close is never sent
  }
  {
    ScriptedRegisterLink link;
    link.answer(0x79, WireReply::error("0E"));
    // The attempt count applies to markCodeConfirm in the same way, giving four requests.
    EXPECT_FALSE(protocol.markCodeConfirm(link, 1, &error, Zr24ExecOptions{true, true, 4}));
    EXPECT_EQ(4u, link.requests().size());
  }
}

// The cash document is sent once, command by command; a failure after the open cancels it.
TEST(CashInOutcome, SendsOpenAmountAndClose) {
  Zr24Protocol protocol;
  std::string error;
  ScriptedRegisterLink link;
  // The open (0x30) carries four fields, the amount (0x48) carries an empty field followed by the
  // sum in decimal text, and the close (0x31) carries "0".
  ASSERT_TRUE(protocol.cashInOutcome(link, 150.5, false, "Кассир", false, "", &error)) << error;
  ASSERT_EQ((std::vector<int>{0x30, 0x48, 0x31}), link.commands());
  EXPECT_EQ((std::vector<std::string>{"5", "0", "\x8A\xA0\xE1\xE1\xA8\xE0", "0"}),
            link.requests()[0].fields);
  EXPECT_EQ((std::vector<std::string>{"", "150.5"}), link.requests()[1].fields);
  EXPECT_EQ((std::vector<std::string>{"0"}), link.requests()[2].fields);

  link.clear();
  // An electronic receipt changes the first field of the open and sends fifteen fields with the
  // close: "5", the address, "0" and twelve empty fields.
  ASSERT_TRUE(protocol.cashInOutcome(link, 20, true, "", true, "a@b.ru", &error)) << error;
  ASSERT_EQ((std::vector<int>{0x30, 0x48, 0x31}), link.commands());
  EXPECT_EQ("132", link.requests()[0].fields[0]);
  EXPECT_EQ((std::vector<std::string>{"5", "a@b.ru", "0", "", "", "", "", "", "", "", "", "",
                                      "", "", ""}),
            link.requests()[2].fields);

  link.clear();
  // With the second argument false and the receipt still electronic, the first field of the open
  // becomes "133" instead of "132".
  ASSERT_TRUE(protocol.cashInOutcome(link, 20, false, "", true, "", &error)) << error;
  EXPECT_EQ("133", link.requests()[0].fields[0]);
}

// The cancel (0x32) is sent only once the open has succeeded. The returned error and the record
// stay those of the first refused command, even when the cancel is refused too with "0B".
TEST(CashInOutcome, CancelsTheDocumentWhenAmountOrCloseFails) {
  const struct {
    const char* name;
    int failing;
    std::vector<int> sent;
  } kCases[] = {
      {"open refused: nothing to cancel", 0x30, {0x30}},
      {"amount refused", 0x48, {0x30, 0x48, 0x32}},
      {"close refused", 0x31, {0x30, 0x48, 0x31, 0x32}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool cancelFails : {false, true}) {
      ScriptedRegisterLink link;
      link.answer(c.failing, WireReply::error("0E"));
      if (cancelFails) link.answer(0x32, WireReply::error("0B"));
      std::string error;
      // No command is retried, so each scripted refusal ends the document at once.
      EXPECT_FALSE(Zr24Protocol().cashInOutcome(link, 10, true, "", false, "", &error));
      EXPECT_EQ(c.sent, link.commands());  // each command once, the cancel once
      EXPECT_EQ(0u, error.rfind("ZR24 error 0x0E: ", 0)) << error;  // the original failure
      // ... and its record, whatever became of the cancel.
      EXPECT_EQ("0E",
                expectRecorded(link, FailureKind::kRefusedByRegister, c.failing, error).registerCode);
    }
  }
  // The electronic close fails the same way.
  ScriptedRegisterLink link;
  link.answer(0x31, WireReply::error("0E"));
  std::string error;
  // A refused electronic close is cancelled just like a paper close.
  EXPECT_FALSE(Zr24Protocol().cashInOutcome(link, 10, false, "", true, "a@b.ru", &error));
  EXPECT_EQ((std::vector<int>{0x30, 0x48, 0x31, 0x32}), link.commands());
}

// Bytes that would break the frame never reach the wire, whichever field carries them.
TEST(CommandFields, FrameBytesInTextsAreRefusedBeforeSending) {
  Zr24Protocol protocol;
  ScriptedRegisterLink link;
  std::string error;
  EXPECT_FALSE(protocol.printBarcode(link, "8", "a\x1C" "b", &error, waitOnce()));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(protocol.printTextLine(link, "a\x03", 0, &error, waitOnce()));
  EXPECT_FALSE(protocol.openShift(link, "\x02", "", "", &error, 3));
  zr24_protocol::PaymentRequest payment;
  payment.identifiers = "x\x1Cy";
  EXPECT_FALSE(protocol.registerPayment(link, payment, &error, Zr24ExecOptions{false, false, 1}));
  EXPECT_TRUE(link.requests().empty());
}

}  // namespace
