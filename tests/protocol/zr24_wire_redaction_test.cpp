// The register's communication password never reaches the log: the wire-log lines of reads
// and writes of its cell hide the value in every rendering, also when its reply comes late.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/log_folder/log_folder.h"
#include "logging/logger.h"
#include "protocol/protocol_test_support.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_kkt_settings.h"
#include "protocol/zr24_wire_log.h"

namespace zr24_protocol {
namespace {

using zr24_protocol_test::bytesFromHex;
using zr24_protocol_test::hexFromBytes;
using zr24_protocol_test::replyFrame;
using zr24_protocol_test::ScriptedTransport;
using zr24_protocol_test::SentRequest;

// "Пароль-7Qx" in CP866: Cyrillic, so that the log's CP866 rendering is exercised too.
const std::string kSecretCp866 = "\x8F\xA0\xE0\xAE\xAB\xEC-7Qx";
const std::string kSecretUtf8 = "Пароль-7Qx";
const std::string kSecretAscii = "Zt58-Kq7w";

using zr24_test::countOf;
// Every file in the log folder, whole: a secret must be in none of them.
std::string wholeLog() { return zr24_test::wholeDailyLog(); }

// The ways a value can show in the wire log: raw bytes, UTF-8 text, the hex dump.
std::vector<std::string> renderings(const std::string& wire, const std::string& utf8) {
  std::string hex;
  for (const char c : wire) {
    if (!hex.empty()) hex.push_back(' ');
    hex += "0x" + byteToAsciiHex(static_cast<std::uint8_t>(c));
  }
  return {wire, utf8, hex};
}

void expectNowhereInLog(const std::string& wire, const std::string& utf8) {
  const std::string log = wholeLog();
  ASSERT_FALSE(log.empty());
  for (const std::string& form : renderings(wire, utf8)) {
    SCOPED_TRACE(form);
    EXPECT_EQ(std::string::npos, log.find(form));
  }
}

class WireRedactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zr24_logging::Logger::instance().setDriverLogLevel(6);  // frames and hex dumps
  }

  Zr24Protocol protocol_;
  ScriptedTransport link_;
  std::string error_;
};

TEST_F(WireRedactionTest, PasswordReadIsHiddenInEveryAttemptAndRendering) {
  // The first attempt is refused with 01, which brings a 0x06 request; the second answers.
  int reads = 0;
  link_.setResponder([&reads](const SentRequest& r) {
    if (r.commandHex == "11" && ++reads == 1) return replyFrame(r.packetId, "11", "01", "");
    if (r.commandHex == "06") return replyFrame(r.packetId, "06", "00", "");
    return replyFrame(r.packetId, r.commandHex, "00", kSecretCp866 + "\x1C");
  });
  std::string value;
  ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, kKktPasswordTable, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 3}))
      << error_;
  EXPECT_EQ(kSecretCp866, value);

  expectNowhereInLog(kSecretCp866, kSecretUtf8);
  const std::string log = wholeLog();
  // The request keeps table and index; the answering reply (id 0x22, after the 0x06
  // request took 0x21) shows neither value nor checksum.
  EXPECT_EQ(2U, countOf(log, "\x02MUXE 11\x03" "20\x1C" "0\x03") +
                    countOf(log, "\x02MUXE\"11\x03" "20\x1C" "0\x03"));
  EXPECT_EQ(1U, countOf(log, "<---\t[\x02\"11\x1C" "00\x1C****\x03**]\t[0x02 0x22 0x31"));
}

TEST_F(WireRedactionTest, LateReplyMetByALaterCommandStaysHidden) {
  // The register answers the password read twice; the copy waits in the link until the
  // next read collects it, after the password read has returned.
  link_.setResponder([](const SentRequest& r) {
    const std::string data = r.data.rfind("20\x1C", 0) == 0 ? kSecretAscii : "plain-30";
    const std::string reply = replyFrame(r.packetId, r.commandHex, "00", data);
    return r.data.rfind("20\x1C", 0) == 0 ? reply + reply : reply;
  });
  std::string value;
  ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, kKktPasswordTable, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 1}));
  ASSERT_GT(link_.availableReceiveBytes(), 0);
  ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, 30, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 1}));
  EXPECT_EQ("plain-30", value);

  expectNowhereInLog(kSecretAscii, kSecretAscii);
  const std::string log = wholeLog();
  EXPECT_EQ(2U, countOf(log, "<---\t[\x02 11\x1C" "00\x1C****\x03**]"));
  EXPECT_NE(std::string::npos, log.find("plain-30")) << "other cells stay readable";
}

TEST_F(WireRedactionTest, LateReplyStaysHiddenWhileAnotherLinkUsesItsPacketId) {
  // Each link counts its own packet ids, so a second register's plain read takes the id of
  // the password read on the first link while that read's late copy still waits there.
  link_.setResponder([](const SentRequest& r) {
    const std::string data = r.data.rfind("20\x1C", 0) == 0 ? kSecretAscii : "plain-30";
    const std::string reply = replyFrame(r.packetId, r.commandHex, "00", data);
    return r.data.rfind("20\x1C", 0) == 0 ? reply + reply : reply;
  });
  ScriptedTransport other;
  other.setResponder([](const SentRequest& r) {
    return replyFrame(r.packetId, r.commandHex, "00", "plain-31");
  });
  std::string value;
  ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, kKktPasswordTable, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 1}));
  ASSERT_TRUE(readSettingsTableRaw(protocol_, other, 31, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 1}));
  ASSERT_EQ(link_.requests().at(0).packetId, other.requests().at(0).packetId);
  ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, 30, 0, &value, &error_,
                                   Zr24ExecOptions{true, false, 1}));
  EXPECT_EQ("plain-30", value);

  expectNowhereInLog(kSecretAscii, kSecretAscii);
  EXPECT_NE(std::string::npos, wholeLog().find("plain-31")) << "the other link stays readable";
}

TEST_F(WireRedactionTest, PasswordWriteHidesTheValueField) {
  link_.setResponder([](const SentRequest& r) { return replyFrame(r.packetId, "12", "00", ""); });
  ASSERT_TRUE(writeSettingsTableInt(protocol_, link_, kKktPasswordTable, 0, 84213579, &error_,
                                    Zr24ExecOptions{true, false, 1}));
  EXPECT_EQ(std::string("20\x1C" "0\x1C" "84213579"), link_.requests().at(0).data);
  expectNowhereInLog("84213579", "84213579");
  EXPECT_NE(std::string::npos, wholeLog().find("\x02MUXE 12\x03" "20\x1C" "0\x1C****\x03**]"));
}

TEST(WireLogRedaction, HidesWhatFollowsTheCellAddress) {
  struct Case {
    const char* name;
    std::string frame;
    std::string shown;
  };
  const Case cases[] = {
      {"read request: nothing to hide", buildRequestFrame(0x20, 0x11, {"20", "0"}),
       buildRequestFrame(0x20, 0x11, {"20", "0"})},
      {"write request: the value", buildRequestFrame(0x20, 0x12, {"20", "0", "secret"}),
       std::string("\x02MUXE 12" "20\x1C" "0\x1C****\x03**")},
      {"request without fields", buildRequestFrame(0x21, 0x00, {}),
       buildRequestFrame(0x21, 0x00, {})},
      {"reply with data", replyFrame(0x20, "11", "00", "secret\x1C"),
       std::string("\x02 1100****\x03**")},
      {"reply without data", replyFrame(0x20, "11", "03", ""), replyFrame(0x20, "11", "03", "")},
      {"reply cut before its ETX", std::string("\x02 1100secr"), std::string("\x02 1100****")},
      {"a single ENQ", std::string("\x05"), std::string("\x05")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexFromBytes(c.shown), hexFromBytes(redactFrameForLog(c.frame)));
  }
}

}  // namespace
}  // namespace zr24_protocol
