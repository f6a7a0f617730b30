// The command engine over a scripted in-memory link: attempts and packet ids, device errors
// and the additional-information request, refused fields, the time-out override, silent
// packet-mode sends, the log lines and the link probe.
#include "protocol/zr24_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>

#include "fixtures/test_main/process_locale.h"
#include "fixtures/failure_record/failure_record_expectations.h"
#include "protocol/protocol_test_support.h"
#include "protocol/zr24_frame.h"

namespace zr24_protocol {
namespace {

using zr24_protocol_test::LogTail;
using zr24_protocol_test::replyFrame;
using zr24_protocol_test::ScriptedTransport;
using zr24_protocol_test::SentRequest;
using zr24_test::expectNothingRecorded;
using zr24_test::expectRecorded;
using zr24_test::plantEarlierFailure;
using zr24_transport::Failure;
using zr24_transport::FailureKind;

constexpr const char* kRetrySignal = "TCP connection recovered; retry command";
const std::string kTimeoutText =
    "ККТ не ответила в отведённое время. Проверьте TCP-подключение и доступность устройства.";
const std::string kPaperInfo = "\x8D\xA5\xE2 \xA1\xE3\xAC\xA0\xA3\xA8";  // "Нет бумаги"

std::string answer(const SentRequest& request, std::string_view code, std::string_view data = "") {
  return replyFrame(request.packetId, request.commandHex, code, data);
}

Zr24ExecOptions awaited(int attempts) { return Zr24ExecOptions{true, false, attempts}; }

class Zr24ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { resetPacketIdSequence(link_); }

  Zr24Protocol protocol_;
  ScriptedTransport link_;
  std::string data_;
  std::string error_;
};

TEST_F(Zr24ProtocolTest, ReturnsReplyDataAndLeavesTheErrorTextAlone) {
  link_.setResponder([](const SentRequest& r) { return answer(r, "00", "0\x1C" "2\x1C" "0"); });
  error_ = "untouched";
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x00, {}, &data_, &error_, awaited(1)));
  EXPECT_EQ(std::string("0\x1C" "2\x1C" "0"), data_);
  EXPECT_EQ("untouched", error_);
  ASSERT_EQ(1U, link_.rawSends().size());
  EXPECT_EQ(zr24_protocol_test::bytesFromHex("02 4D 55 58 45 20 30 30 03 32 36"),
            link_.rawSends()[0]);
}

TEST_F(Zr24ProtocolTest, AttemptsBelowOneSendOnceAndWriteNoRetryLines) {
  link_.setResponder([](const SentRequest& r) { return answer(r, "02"); });
  for (const int attempts : {0, -5, 1}) {
    SCOPED_TRACE(attempts);
    link_ = ScriptedTransport();
    link_.setResponder([](const SentRequest& r) { return answer(r, "02"); });
    LogTail log;
    data_ = "kept";
    EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_, awaited(attempts)));
    EXPECT_EQ(1U, link_.requests().size());
    EXPECT_EQ("kept", data_);
    EXPECT_EQ("ZR24 error 0x02: В команде указан неверный номер функции", error_);
    EXPECT_EQ(0, log.count("RETRY_"));
  }
}

TEST_F(Zr24ProtocolTest, DeviceErrorIsRetriedWithFreshIdsAndAdditionalInfoEachTime) {
  int round = 0;
  link_.setResponder([&round](const SentRequest& r) {
    if (r.commandHex == "06") return answer(r, "00", "1\x1C" + std::to_string(++round) + " " + kPaperInfo);
    return answer(r, "01");
  });
  LogTail log;
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {"0"}, &data_, &error_, awaited(3)));
  const std::vector<std::string> expected = {"31", "06", "31", "06", "31", "06"};
  EXPECT_EQ(expected, link_.commandsSent());
  for (std::size_t i = 0; i < link_.requests().size(); ++i) {
    EXPECT_EQ(0x20 + i, link_.requests()[i].packetId) << i;
  }
  EXPECT_EQ("1", link_.requests()[1].data);
  EXPECT_EQ("ZR24 error 0x01: Функция невыполнима при данном статусе ККТ. "
            "Дополнительная информация: 3 Нет бумаги",
            error_);
  EXPECT_EQ(1, log.count("[Zr24Protocol] RETRY_PLAN | command=0x31 totalAttempts=3"));
  EXPECT_EQ(1, log.count("RETRY_ATTEMPT | command=0x31 attempt=3/3"));
  EXPECT_EQ(1, log.count("RETRY_RESULT | command=0x31 success=false retriesUsed=2"));
}

TEST_F(Zr24ProtocolTest, SucceedsOnALaterAttemptAndLogsIt) {
  int sends = 0;
  link_.setResponder([&sends](const SentRequest& r) {
    return ++sends == 1 ? std::string("\x02\x20" "0000\x03" "ZZ", 9) : answer(r, "00", "ok");
  });
  link_.receiveFailureText = "TCP recv failed: 11 Resource temporarily unavailable";
  LogTail log;
  // The broken first reply is a stray frame; the attempt ends when the link runs dry.
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x13, {}, &data_, &error_, awaited(3))) << error_;
  EXPECT_EQ("ok", data_);
  EXPECT_EQ(2U, link_.requests().size());
  EXPECT_EQ(1, log.count("RETRY_RESULT | command=0x13 successAttempt=2 retriesUsed=1"));
}

TEST_F(Zr24ProtocolTest, AdditionalInfoRequestNeverAsksForMoreInfo) {
  // A register that refuses 0x06 itself with 01 or 03 must not be asked again and again.
  for (const char* infoCode : {"01", "03"}) {
    SCOPED_TRACE(infoCode);
    link_ = ScriptedTransport();
    link_.setResponder([infoCode](const SentRequest& r) {
      return r.commandHex == "06" ? answer(r, infoCode) : answer(r, "03", "1\x1C" + kPaperInfo);
    });
    EXPECT_FALSE(protocol_.executeCommand(link_, 0x42, {"x"}, &data_, &error_, awaited(2)));
    const std::vector<std::string> expected = {"42", "06", "42", "06"};
    EXPECT_EQ(expected, link_.commandsSent());
    // The failed 0x06 is ignored; the reply's own data supplies the information.
    EXPECT_EQ("ZR24 error 0x03: Некорректный формат или параметр команды. "
              "Дополнительная информация: Нет бумаги",
              error_);
  }
  link_ = ScriptedTransport();
  link_.setResponder([](const SentRequest& r) { return answer(r, "01"); });
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x06, {"1"}, &data_, &error_, awaited(1)));
  EXPECT_EQ(std::vector<std::string>{"06"}, link_.commandsSent());
}

TEST_F(Zr24ProtocolTest, LowerCaseErrorCodeIsNormalised) {
  link_.setResponder([](const SentRequest& r) { return answer(r, "0a"); });
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x14, {}, &data_, &error_, awaited(1)));
  EXPECT_EQ("ZR24 error 0x0A: Текущая смена больше 24 часов или установка даты/времени больше "
            "чем на 24 часа",
            error_);
}

TEST_F(Zr24ProtocolTest, RetrySignalOnEveryAttemptIsWordedForTheUser) {
  link_.receiveFailureText = kRetrySignal;
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x00, {}, &data_, &error_, awaited(3)));
  EXPECT_EQ(3U, link_.requests().size());
  EXPECT_EQ(kTimeoutText, error_);
}

TEST_F(Zr24ProtocolTest, SendFailureIsRetriedWithANewId) {
  link_.sendFailures = {"TCP send failed: 32 Broken pipe", ""};
  link_.setResponder([](const SentRequest& r) { return answer(r, "00"); });
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x00, {}, &data_, &error_, awaited(2))) << error_;
  ASSERT_EQ(2U, link_.rawSends().size());
  EXPECT_EQ('\x20', link_.rawSends()[0][5]);
  EXPECT_EQ('\x21', link_.rawSends()[1][5]);
}

// A link whose register refuses the first request with 02 and then falls silent; its failed
// sends and receives leave the error text as they found it, as a transport without words of
// its own may do.
class RefusesOnceThenSilentLink final : public zr24_transport::ITransport {
 public:
  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view bytes, std::string*) override {
    if (bytes.size() == 1) {
      inbound_ += '\x06';  // the link probe
      return true;
    }
    if (++requests > 1) return !failSecondSend;
    inbound_ += replyFrame(static_cast<std::uint8_t>(bytes[5]), bytes.substr(6, 2), "02", "");
    return true;
  }
  bool receiveByte(std::uint8_t* byte, std::string*) override {
    if (inbound_.empty()) return false;
    *byte = static_cast<std::uint8_t>(inbound_.front());
    inbound_.erase(0, 1);
    return true;
  }
  bool drainReceiveBuffer(int, std::string*) override { return true; }
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}

  bool failSecondSend = false;
  int requests = 0;  // request frames sent

 private:
  std::string inbound_;
};

TEST_F(Zr24ProtocolTest, LastAttemptsFailureReportsItsOwnText) {
  // The first attempt is refused by the register, the second one fails in the link without
  // a text: the caller must not be shown the first attempt's device error as the reason.
  for (const bool sendFails : {false, true}) {
    SCOPED_TRACE(sendFails ? "send" : "receive");
    RefusesOnceThenSilentLink link;
    link.failSecondSend = sendFails;
    error_ = "previous";
    EXPECT_FALSE(protocol_.executeCommand(link, 0x00, {}, &data_, &error_, awaited(2)));
    EXPECT_EQ(2, link.requests);
    EXPECT_EQ("", error_);
    // Nor its record: the last attempt's failure is no refusal.
    const Failure failure = expectRecorded(
        link, sendFails ? FailureKind::kLinkLost : FailureKind::kNoReply, 0x00, error_);
    EXPECT_EQ("", failure.registerCode);

    // The connect command words such a failure on its own.
    RefusesOnceThenSilentLink connectLink;
    connectLink.failSecondSend = sendFails;
    std::string id;
    EXPECT_FALSE(protocol_.connectEquipmentA7RegisterData(connectLink, &id, &error_, 2));
    EXPECT_EQ(2, connectLink.requests);
    EXPECT_EQ("Не удалось выполнить команду подключения (0xA7)", error_);
  }
}

TEST_F(Zr24ProtocolTest, RefusesFieldsThatWouldBreakTheFrame) {
  struct Case {
    const char* name;
    std::string field;
  };
  const Case cases[] = {
      {"STX", "ab\x02"},
      {"ETX", "\x03"},
      {"FS", "a\x1C" "b"},
      {"overlong UTF-8 FS", utf8ToCp866("\xC0\x9C")},
      {"overlong UTF-8 ETX", utf8ToCp866("x\xE0\x80\x83")},
  };
  link_.setResponder([](const SentRequest& r) { return answer(r, "00"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_.clear();
    EXPECT_FALSE(protocol_.executeCommand(link_, 0x42, {"1", c.field}, &data_, &error_, awaited(3)));
    EXPECT_NE(std::string::npos, error_.find("Поле 2 команды 0x42 содержит недопустимый байт 0x"))
        << error_;
    EXPECT_TRUE(link_.rawSends().empty());
  }
  // No packet id was taken by the refused commands.
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x00, {}, &data_, &error_, awaited(1)));
  EXPECT_EQ(0x20, link_.requests().at(0).packetId);
  // The typed entry point refuses the same way.
  EXPECT_FALSE(protocol_.executeCommandTyped(link_, 0x40, {std::string("a\x1C")}, &data_, &error_,
                                             awaited(1)));
  EXPECT_EQ(1U, link_.rawSends().size());
}

TEST_F(Zr24ProtocolTest, NoIoTimeoutCoversOnlyTheCommandsOwnReply) {
  link_.setResponder([](const SentRequest& r) {
    return r.commandHex == "06" ? answer(r, "00", "info") : answer(r, "03");
  });
  // A silent reply already waiting is collected under the normal time-out.
  link_.pushInbound(replyFrame(0x70, "99", "00", ""));
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_,
                                        Zr24ExecOptions{true, true, 1}));
  ASSERT_EQ(2U, link_.requests().size());
  EXPECT_EQ(-1, link_.requests()[0].overrideAtSend);
  EXPECT_EQ(-1, link_.requests()[1].overrideAtSend);  // the 0x06 request has its time-out
  const std::vector<int>& overrides = link_.overrideAtReceive();
  const std::size_t collected = replyFrame(0x70, "99", "00", "").size();
  const std::size_t ownReply = answer(link_.requests()[0], "03").size();
  ASSERT_EQ(collected + ownReply + answer(link_.requests()[1], "00", "info").size(), overrides.size());
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    const bool own = i >= collected && i < collected + ownReply;
    EXPECT_EQ(own ? 0 : -1, overrides[i]) << "byte " << i;
  }
  EXPECT_EQ(-1, link_.currentOverride());
  EXPECT_EQ("ZR24 error 0x03: Некорректный формат или параметр команды. "
            "Дополнительная информация: info",
            error_);
}

TEST_F(Zr24ProtocolTest, SilentSendEmptiesDataAndItsReplyIsMatchedLater) {
  link_.setResponder([](const SentRequest& r) { return answer(r, "00"); });
  data_ = "previous";
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x42, {"1"}, &data_, &error_,
                                       Zr24ExecOptions{false, false, 3}));
  EXPECT_EQ("", data_);
  EXPECT_EQ(1U, link_.requests().size());
  // The silent reply waits in the link; the next awaited command collects it before sending.
  link_.setResponder([](const SentRequest& r) { return answer(r, "00", "closed"); });
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_, awaited(1))) << error_;
  EXPECT_EQ("closed", data_);
}

TEST_F(Zr24ProtocolTest, RefusedSilentCommandEndsTheAwaitedCommandAtOnce) {
  // Both replies wait in the link before the close goes out (collection), or arrive ahead of
  // the close's own reply (reply loop). Either way the close fails with the refusal and is
  // not tried again, so the document cannot close without the refused payment.
  for (const bool repliesFirst : {true, false}) {
    SCOPED_TRACE(repliesFirst ? "collected before sending" : "met in the reply loop");
    resetPacketIdSequence(link_);
    link_ = ScriptedTransport();
    std::string held;
    link_.setResponder([&](const SentRequest& r) {
      const std::string own =
          r.commandHex == "47" ? answer(r, "03", "1\x1C" + kPaperInfo) : answer(r, "00");
      if (r.commandHex == "31") return held + own;
      if (repliesFirst) return own;
      held += own;
      return std::string();
    });
    ASSERT_TRUE(protocol_.executeCommand(link_, 0x42, {"p"}, &data_, &error_, {false, false, 1}));
    ASSERT_TRUE(protocol_.executeCommand(link_, 0x47, {"1"}, &data_, &error_, {false, false, 1}));
    EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {"0"}, &data_, &error_, awaited(3)));
    EXPECT_EQ("ZR24 error 0x03 (команда 0x47): Некорректный формат или параметр команды. "
              "Дополнительная информация: Нет бумаги",
              error_);
    // The refusal is the silent command's, with its code.
    EXPECT_EQ("03", expectRecorded(link_, FailureKind::kRefusedByRegister, 0x47, error_)
                        .registerCode);
    const std::vector<std::string> expected =
        repliesFirst ? std::vector<std::string>{"42", "47"}
                     : std::vector<std::string>{"42", "47", "31"};
    EXPECT_EQ(expected, link_.commandsSent());  // no 0x06 for a silent reply, no resend
  }
}

TEST_F(Zr24ProtocolTest, RefusalClearsTheQueueSoLaterRepliesAreForeign) {
  link_.setResponder([](const SentRequest&) { return std::string(); });
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x42, {}, &data_, &error_, {false, false, 1}));
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x43, {}, &data_, &error_, {false, false, 1}));
  link_.pushInbound(replyFrame(0x20, "42", "03", ""));
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_, awaited(1)));
  // The 0x43 reply now arrives but no longer belongs to anything: it is a stray frame.
  link_.pushInbound(replyFrame(0x21, "43", "03", ""));
  link_.setResponder([](const SentRequest& r) { return answer(r, "00", "done"); });
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_, awaited(1))) << error_;
  EXPECT_EQ("done", data_);
}

TEST_F(Zr24ProtocolTest, TellsARegisterRefusalFromOtherFailures) {
  struct Case {
    const char* name;
    const char* code;         // the register's answer; nullptr: it stays silent
    const char* sendFailure;  // not empty: the send fails with this text
    bool deviceError;
  };
  const Case cases[] = {
      {"error code", "03", "", true},
      {"no answer", nullptr, "", false},
      {"send failed", "00", "TCP send failed: 32 Broken pipe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = ScriptedTransport();
    link_.setResponder([&c](const SentRequest& r) {
      return c.code == nullptr ? std::string() : answer(r, c.code);
    });
    link_.sendFailures = {c.sendFailure};
    EXPECT_FALSE(protocol_.executeCommand(link_, 0x11, {"1", "0"}, &data_, &error_, awaited(1)));
    EXPECT_EQ(c.deviceError, link_.lastFailure().refusedByRegister()) << error_;
  }
  // A refused silent command surfaces in the next awaited one: the register refused it.
  link_ = ScriptedTransport();
  link_.setResponder(
      [](const SentRequest& r) { return answer(r, r.commandHex == "42" ? "03" : "00"); });
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x42, {}, &data_, &error_,
                                       Zr24ExecOptions{false, false, 1}));
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {}, &data_, &error_, awaited(1)));
  EXPECT_TRUE(link_.lastFailure().refusedByRegister()) << error_;
  EXPECT_EQ(0x42, link_.lastFailure().command);
}

// The memory link with the record a transport keeps beside a failed receive.
class RecordingLink final : public ScriptedTransport {
 public:
  bool receiveByte(std::uint8_t* byte, std::string* error) override {
    if (ScriptedTransport::receiveByte(byte, error)) return true;
    if (receiveKind != FailureKind::kNone) {
      Failure failure;
      failure.kind = receiveKind;
      failure.systemError = receiveSystemError;
      failure.detail = receiveFailureText;
      recordFailure(failure);
    }
    return false;
  }

  FailureKind receiveKind = FailureKind::kNone;  // kNone: the link records nothing
  int receiveSystemError = 0;
};

TEST_F(Zr24ProtocolTest, RecordsWhatFailedBesideTheText) {
  struct Case {
    const char* name;
    const char* code;          // the register's answer; nullptr: none
    std::string receiveText;   // the link's text when nothing more can be read
    FailureKind receiveKind;   // what the link records beside it
    int receiveSystemError;
    const char* sendFailure;   // not empty: the send fails with this text, recording nothing
    std::string field;         // the command's one field
    int foreignFrames;         // frames of no command waiting ahead of the reply
    FailureKind kind;
    int systemError;
    const char* registerCode;
  };
  const std::string foreign = replyFrame(0x70, "11", "00", "");
  const Case cases[] = {
      {"refused by the register", "0E", "Serial read timeout", FailureKind::kNone, 0, "", "1", 0,
       FailureKind::kRefusedByRegister, 0, "0E"},
      {"time-out kept by the link", nullptr, "Serial read timeout", FailureKind::kTimedOut, 0, "",
       "1", 0, FailureKind::kTimedOut, 0, ""},
      {"peer closed", nullptr, "TCP recv failed: 0", FailureKind::kLinkLost, 0, "", "1", 0,
       FailureKind::kLinkLost, 0, ""},
      {"reset, with its number", nullptr, "TCP recv failed: 104 Connection reset by peer",
       FailureKind::kLinkLost, 104, "", "1", 0, FailureKind::kLinkLost, 104, ""},
      {"retry signal, nothing recorded", nullptr, kRetrySignal, FailureKind::kNone, 0, "", "1", 0,
       FailureKind::kLinkLost, 0, ""},
      {"silence, nothing recorded", nullptr, "Serial read timeout", FailureKind::kNone, 0, "", "1",
       0, FailureKind::kNoReply, 0, ""},
      {"send failed", "00", "Serial read timeout", FailureKind::kNone, 0,
       "TCP send failed: 32 Broken pipe", "1", 0, FailureKind::kLinkLost, 0, ""},
      {"forbidden byte", "00", "Serial read timeout", FailureKind::kNone, 0, "", "a\x03", 0,
       FailureKind::kRefusedBeforeSending, 0, ""},
      {"foreign frames only", nullptr, "Serial read timeout", FailureKind::kTimedOut, 0, "", "1",
       256, FailureKind::kNoReply, 0, ""},
      // The link went away under the sent command: the command itself was not refused.
      {"link gone after the send", nullptr, "COM-порт не подключен",
       FailureKind::kRefusedBeforeSending, 0, "", "1", 0, FailureKind::kNoReply, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLink link;
    link.receiveFailureText = c.receiveText;
    link.receiveKind = c.receiveKind;
    link.receiveSystemError = c.receiveSystemError;
    link.sendFailures = {c.sendFailure};
    const int foreignFrames = c.foreignFrames;
    link.setResponder([&c, &foreign, foreignFrames](const SentRequest& r) {
      std::string out;
      for (int i = 0; i < foreignFrames; ++i) out += foreign;
      return c.code == nullptr ? out : out + answer(r, c.code);
    });
    plantEarlierFailure(link);
    EXPECT_FALSE(protocol_.executeCommand(link, 0x11, {c.field}, &data_, &error_, awaited(1)));
    const Failure failure = expectRecorded(link, c.kind, 0x11, error_);
    EXPECT_EQ(c.systemError, failure.systemError);
    EXPECT_EQ(c.registerCode, failure.registerCode);

    // A command that succeeds leaves no failure behind.
    link.receiveKind = FailureKind::kNone;
    link.setResponder([](const SentRequest& r) { return answer(r, "00"); });
    ASSERT_TRUE(protocol_.executeCommand(link, 0x11, {"1"}, &data_, &error_, awaited(1)))
        << error_;
    expectNothingRecorded(link);
  }
}

// A link that takes the first request and then refuses every call for want of a link.
class LinkGoneAfterFirstSend final : public ScriptedTransport {
 public:
  bool sendBytes(std::string_view bytes, std::string* error) override {
    if (sends_++ == 0) return ScriptedTransport::sendBytes(bytes, error);
    return failWith(error, "COM-порт не подключен", FailureKind::kRefusedBeforeSending);
  }

 private:
  int sends_ = 0;
};

TEST_F(Zr24ProtocolTest, CommandSentOnceIsNeverRecordedAsRefusedBeforeSending) {
  LinkGoneAfterFirstSend link;
  EXPECT_FALSE(protocol_.executeCommand(link, 0x31, {"0"}, &data_, &error_, awaited(2)));
  EXPECT_EQ("COM-порт не подключен", error_);
  EXPECT_EQ(1U, link.requests().size());
  // The first attempt's frame went out and was never answered.
  expectRecorded(link, FailureKind::kNoReply, 0x31, error_);
}

TEST_F(Zr24ProtocolTest, RetriedCommandKeepsTheRecordOfItsLastAttempt) {
  // Refused, then silent: no reply.  Silent, then refused: the refusal with its code.
  for (const bool refusedFirst : {true, false}) {
    SCOPED_TRACE(refusedFirst ? "refused first" : "silent first");
    ScriptedTransport link;
    int sends = 0;
    link.setResponder([&sends, refusedFirst](const SentRequest& r) {
      const bool refuse = (++sends == 1) == refusedFirst;
      return refuse ? answer(r, "0E") : std::string();
    });
    EXPECT_FALSE(protocol_.executeCommand(link, 0x21, {}, &data_, &error_, awaited(2)));
    EXPECT_EQ(2, sends);
    const Failure failure = expectRecorded(
        link, refusedFirst ? FailureKind::kNoReply : FailureKind::kRefusedByRegister, 0x21,
        error_);
    EXPECT_EQ(refusedFirst ? "" : "0E", failure.registerCode);
  }
}

TEST_F(Zr24ProtocolTest, WireLogShowsEveryFrameWithHexDumpAndDecodedText) {
  link_.setResponder([](const SentRequest& r) { return answer(r, "00", "1\x1C" + kPaperInfo); });
  LogTail log;
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x11, {"1", "0"}, &data_, &error_, awaited(1)));
  const std::string text = log.text();
  EXPECT_NE(std::string::npos,
            text.find("[TcpTransport] ZR24_WIRE | --->\t[\x02MUXE 11\x03" "1\x1C" "0\x03" "3B]\t["
                      "0x02 0x4D 0x55 0x58 0x45 0x20 0x31 0x31 0x31 0x1C 0x30 0x03 0x33 0x42]"))
      << text;
  EXPECT_NE(std::string::npos, text.find("\t[\x02 11001|Нет бумаги\x03" "A1]"));
}

TEST_F(Zr24ProtocolTest, NumbersIgnoreTheProcessLocale) {
  // The host may run with a comma-decimal, digit-grouping locale; the previous locale comes
  // back at the end of the scope.
  const zr24_test::ScopedProcessLocale locale("ru_RU.UTF-8");
  ASSERT_TRUE(locale.ok()) << locale.error();
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
  ASSERT_STREQ("1,5", probe) << "the locale keeps the decimal point";
  link_.setResponder([](const SentRequest& r) { return answer(r, "00"); });
  LogTail log;
  const bool sent = protocol_.executeCommandTyped(
      link_, 0x42, {1234.5, 1234567, std::int64_t{-9876543210}, 0.1}, &data_, &error_, awaited(2));
  ASSERT_TRUE(sent) << error_;
  EXPECT_EQ("1234.5\x1C" "1234567\x1C" "-9876543210\x1C" "0.1", link_.requests().at(0).data);
  EXPECT_EQ(1, log.count("RETRY_PLAN | command=0x42 totalAttempts=2"));
}

TEST_F(Zr24ProtocolTest, EachLinkDrawsItsOwnIdsOnItsOwnThread) {
  // The sequence belongs to the link: four registers driven at once from four threads each
  // run 0x20, 0x21, ... in order, whatever the others do.
  constexpr int kThreads = 4;
  constexpr int kCommandsEach = 50;
  std::vector<ScriptedTransport> links(kThreads);
  std::vector<std::thread> threads;
  for (ScriptedTransport& link : links) {
    link.setResponder([](const SentRequest& r) { return answer(r, "00"); });
    threads.emplace_back([this, &link] {
      std::string data;
      std::string error;
      for (int i = 0; i < kCommandsEach; ++i) {
        EXPECT_TRUE(protocol_.executeCommand(link, 0x00, {}, &data, &error, awaited(1))) << error;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const ScriptedTransport& link : links) {
    ASSERT_EQ(static_cast<std::size_t>(kCommandsEach), link.requests().size());
    for (int i = 0; i < kCommandsEach; ++i) {
      EXPECT_EQ(0x20 + i, link.requests()[static_cast<std::size_t>(i)].packetId);
    }
  }
}

TEST_F(Zr24ProtocolTest, ResetAndDropOfOneLinkLeaveTheOthersOwedRepliesAlone) {
  // Both links owe the reply of a silent position; the other link is connected anew and
  // forgets its own. This link still meets its position's refusal at the close.
  std::string held;
  link_.setResponder([&held](const SentRequest& r) {
    if (r.commandHex == "42") {
      held = answer(r, "03");
      return std::string();
    }
    return held + answer(r, "00");
  });
  ScriptedTransport other;
  other.setResponder([](const SentRequest&) { return std::string(); });
  const Zr24ExecOptions silent{false, false, 1};
  ASSERT_TRUE(protocol_.executeCommand(link_, 0x42, {"p"}, &data_, &error_, silent));
  ASSERT_TRUE(protocol_.executeCommand(other, 0x42, {"p"}, &data_, &error_, silent));
  resetPacketIdSequence(other);
  dropPendingSilentResponses(other);
  EXPECT_EQ(0U, pendingSilentResponseCount(other));
  EXPECT_EQ(1U, pendingSilentResponseCount(link_));
  EXPECT_FALSE(protocol_.executeCommand(link_, 0x31, {"0"}, &data_, &error_, awaited(1)));
  EXPECT_NE(std::string::npos, error_.find("(команда 0x42)")) << error_;
  EXPECT_EQ(0U, pendingSilentResponseCount(link_));
  EXPECT_EQ(0x21, link_.requests().at(1).packetId);  // the other link's reset left this one's
}

struct ProbeCase {
  const char* name;
  std::string answers;     // inbound after each ENQ, in order of tries
  bool ok;
  const char* error;
  int enqs;
};

TEST_F(Zr24ProtocolTest, LinkProbeAcceptsAckOrEchoedEnqThenAck) {
  const ProbeCase cases[] = {
      {"ACK", "\x06", true, "", 1},
      {"echo then ACK", "\x05\x06", true, "", 1},
      {"three NAKs", "\x15\x15\x15", false, "Invalid ENQ response: expected ACK", 3},
      {"three echoes without ACK", "\x05\x15\x05\x15\x05\x15", false,
       "Invalid ENQ response: expected ACK after ENQ", 3},
      {"NAK, then ACK", "\x15\x06", true, "", 2},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = ScriptedTransport();
    // Each ENQ gets the next answer: one byte, or an echo and the byte after it.
    std::size_t next = 0;
    const std::string answers = c.answers;
    link_.setResponder([&next, answers](const SentRequest&) {
      if (next >= answers.size()) return std::string();
      const std::size_t take = answers[next] == '\x05' ? 2 : 1;
      const std::string out = answers.substr(next, take);
      next += take;
      return out;
    });
    error_.clear();
    plantEarlierFailure(link_);
    EXPECT_EQ(c.ok, protocol_.sendEnqAndAwaitAck(link_, &error_));
    if (!c.ok) {
      EXPECT_EQ(c.error, error_);
      // The register answered, but never with an acknowledgement.
      expectRecorded(link_, FailureKind::kNoReply, -1, error_);
    } else {
      expectNothingRecorded(link_);
    }
    EXPECT_EQ(static_cast<std::size_t>(c.enqs), link_.rawSends().size());
  }
}

TEST_F(Zr24ProtocolTest, LinkProbeReconnectsOnlyAfterRecoverableFailures) {
  // A serial time-out is no broken link: one ENQ, no reconnect.
  EXPECT_FALSE(protocol_.sendEnqAndAwaitAck(link_, &error_));
  EXPECT_EQ("Serial read timeout", error_);
  expectRecorded(link_, FailureKind::kNoReply, -1, error_);
  EXPECT_EQ(1U, link_.rawSends().size());
  EXPECT_EQ(0, link_.reconnects);

  // A reset connection reconnects and tries again.
  link_ = ScriptedTransport();
  link_.sendFailures = {"TCP send failed: 104 Connection reset by peer", ""};
  link_.setResponder([](const SentRequest&) { return std::string("\x06"); });
  EXPECT_TRUE(protocol_.sendEnqAndAwaitAck(link_, &error_)) << error_;
  EXPECT_EQ(1, link_.reconnects);

  // The retry signal after a receive: the transport reconnected itself.
  link_ = ScriptedTransport();
  link_.receiveFailureText = kRetrySignal;
  EXPECT_FALSE(protocol_.sendEnqAndAwaitAck(link_, &error_));
  EXPECT_EQ(3U, link_.rawSends().size());
  EXPECT_EQ(0, link_.reconnects);
  EXPECT_EQ(kRetrySignal, error_);
  expectRecorded(link_, FailureKind::kLinkLost, -1, error_);

  // A failed reconnect ends the probe with its text.
  link_ = ScriptedTransport();
  link_.receiveFailureText = "TCP recv failed: 0";
  link_.reconnectSucceeds = false;
  EXPECT_FALSE(protocol_.sendEnqAndAwaitAck(link_, &error_));
  EXPECT_EQ("reconnect failed in test", error_);
  expectRecorded(link_, FailureKind::kLinkLost, -1, error_);
  EXPECT_EQ(1U, link_.rawSends().size());
}

// A link that keeps the interface's default reconnect.
class NoReconnectLink final : public zr24_transport::ITransport {
 public:
  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view, std::string* error) override {
    *error = "TCP send failed: 32 Broken pipe";
    return false;
  }
  bool receiveByte(std::uint8_t*, std::string*) override { return false; }
  bool drainReceiveBuffer(int, std::string*) override { return true; }
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}
};

TEST_F(Zr24ProtocolTest, LinkProbeWithoutReconnectSupportFails) {
  NoReconnectLink link;
  EXPECT_FALSE(protocol_.sendEnqAndAwaitAck(link, &error_));
  EXPECT_EQ("Reconnect is not supported by transport", error_);
  expectRecorded(link, FailureKind::kRefusedBeforeSending, -1, error_);
}

}  // namespace
}  // namespace zr24_protocol
