// Reading and writing settings cells, and setting one bit only when it changes.
#include "protocol/zr24_kkt_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "fixtures/failure_record/failure_record_expectations.h"
#include "protocol/protocol_test_support.h"

namespace zr24_protocol {
namespace {

using zr24_protocol_test::replyFrame;
using zr24_protocol_test::ScriptedTransport;
using zr24_protocol_test::SentRequest;
using zr24_transport::FailureKind;

// Options for one awaited attempt with no I/O time-out override, matching the engine tests'
// awaited(1).
const Zr24ExecOptions kOnce{true, false, 1};

class Zr24KktSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetPacketIdSequence(link_);
    // Command 0x11 (read) answers with the scripted code and cell text; any other command, such as
    // the 0x12 write, succeeds with empty data.
    link_.setResponder([this](const SentRequest& r) {
      if (r.commandHex == "11") return replyFrame(r.packetId, r.commandHex, readCode_, cellReply_);
      return replyFrame(r.packetId, r.commandHex, "00", "");
    });
  }
  // Flattens each sent request into "command:data", so a whole exchange compares as one vector,
  // for example "11:1<FS>0" then "12:1<FS>0<FS>129".
  std::vector<std::string> requestData() const {
    std::vector<std::string> out;
    for (const SentRequest& r : link_.requests()) out.push_back(r.commandHex + ":" + r.data);
    return out;
  }

  Zr24Protocol protocol_;
  ScriptedTransport link_;
  std::string cellReply_;
  std::string readCode_ = "00";
  std::string error_;
};

TEST_F(Zr24KktSettingsTest, ReadsTheCellText) {
  struct Case {
    const char* name;
    int table;
    std::string reply;
    const char* text;
  };
  // Table 1 drops a leading echo field when an FS is present and otherwise keeps the whole reply;
  // other tables keep only the first field, so "1<FS>144" reads as "1" from table 2.
  const Case cases[] = {
      {"table 1 echo", 1, "1\x1C" "144", "144"},
      {"other table keeps first field", 2, "1\x1C" "144", "1"},
      {"trailing FS", 3, "25\x1C", "25"},
      {"empty", 3, "", ""},
      {"empty first field", 3, "\x1C" "7", ""},
      {"table 1 without echo", 1, "144", "144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cellReply_ = c.reply;
    // Starts non-empty so the empty cases prove the value is overwritten, not left alone.
    std::string value = "stale";
    ASSERT_TRUE(readSettingsTableRaw(protocol_, link_, c.table, 0, &value, &error_, kOnce)) << error_;
    EXPECT_EQ(c.text, value);
  }
  // The second case's request carries table 2 and index 0, joined by FS.
  EXPECT_EQ(std::string("2\x1C" "0"), link_.requests().at(1).data);
}

TEST_F(Zr24KktSettingsTest, IntegerCellsAreReadStrictly) {
  // Empty text, surrounding spaces, an explicit plus sign and non-digits are all rejected; a
  // leading minus is accepted below.
  for (const char* bad : {"", " 5", "5 ", "+5", "x"}) {
    SCOPED_TRACE(bad);
    cellReply_ = bad;
    int value = 7;
    EXPECT_FALSE(readSettingsTableInt(protocol_, link_, 4, 0, &value, &error_, kOnce));
    EXPECT_EQ("Не удалось разобрать значение настройки ККТ (0x11)", error_);
    zr24_test::expectRecorded(link_, FailureKind::kNoReply, 0x11, error_);
    // A failed parse leaves the caller's integer untouched.
    EXPECT_EQ(7, value);
  }
  cellReply_ = "-1";
  int value = 0;
  ASSERT_TRUE(readSettingsTableInt(protocol_, link_, 4, 0, &value, &error_, kOnce));
  EXPECT_EQ(-1, value);

  // A null output pointer is refused before any frame is built, so the request count stays the
  // same; the planted failure shows that a fresh record replaces it.
  const std::size_t sent = link_.requests().size();
  zr24_test::plantEarlierFailure(link_);
  EXPECT_FALSE(readSettingsTableInt(protocol_, link_, 4, 0, nullptr, &error_, kOnce));
  EXPECT_EQ("Значение настройки ККТ не передано", error_);
  zr24_test::expectRecorded(link_, FailureKind::kRefusedBeforeSending, 0x11, error_);
  zr24_test::plantEarlierFailure(link_);
  EXPECT_FALSE(readSettingsTableRaw(protocol_, link_, 4, 0, nullptr, &error_, kOnce));
  zr24_test::expectRecorded(link_, FailureKind::kRefusedBeforeSending, 0x11, error_);
  EXPECT_EQ(sent, link_.requests().size());
}

TEST_F(Zr24KktSettingsTest, SetsABitOnlyWhenItChanges) {
  struct Case {
    const char* name;
    int table;
    int bit;
    bool value;
    std::string cell;
    std::vector<std::string> requests;
  };
  // Each write ORs or clears the bit in the signed int cell: 1 | 128 gives 129, and setting bit 31
  // of 0 gives -2147483648. A cell that already matches is only read.
  const Case cases[] = {
      {"bit 7 already set", 1, 7, true, "1\x1C" "128", {"11:1\x1C" "0"}},
      {"bit 7 set on 1", 1, 7, true, "1\x1C" "1", {"11:1\x1C" "0", "12:1\x1C" "0\x1C" "129"}},
      {"clear bit 3", 8, 3, false, "8", {"11:8\x1C" "0", "12:8\x1C" "0\x1C" "0"}},
      {"bit 31", 4, 31, true, "0", {"11:4\x1C" "0", "12:4\x1C" "0\x1C" "-2147483648"}},
      {"clear bit 31", 4, 31, false, "-1", {"11:4\x1C" "0", "12:4\x1C" "0\x1C" "2147483647"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh link and a rerun SetUp give each case an empty request list, new packet ids and the
    // responder on the new link.
    link_ = ScriptedTransport();
    SetUp();
    cellReply_ = c.cell;
    ASSERT_TRUE(setSettingsTableBit(protocol_, link_, c.table, c.bit, c.value, &error_, kOnce))
        << error_;
    EXPECT_EQ(c.requests, requestData());
  }
}

TEST_F(Zr24KktSettingsTest, FailedReadWritesNothing) {
  // The read fails with code 05, so no 0x12 write follows; only the 0x11 request is sent.
  readCode_ = "05";
  EXPECT_FALSE(setPuParameterBit(protocol_, link_, 7, true, &error_, kOnce));
  EXPECT_EQ("ZR24 error 0x05: Таймаут при передаче байта информации", error_);
  EXPECT_EQ(std::vector<std::string>{"11:1\x1C" "0"}, requestData());
  zr24_test::plantEarlierFailure(link_);
  // Bit 32 lies outside the 32-bit cell and is refused before sending, so the request count stays
  // at one.
  EXPECT_FALSE(setSettingsTableBit(protocol_, link_, 1, 32, true, &error_, kOnce));
  zr24_test::expectRecorded(link_, FailureKind::kRefusedBeforeSending, 0x11, error_);
  EXPECT_EQ(1U, link_.requests().size());
}

TEST_F(Zr24KktSettingsTest, PuMaskHelpersAddressTableOneIndexZero) {
  // The PU mask lives in table 1, index 0, so the echoed "1" is dropped and 144 is read.
  cellReply_ = "1\x1C" "144";
  int mask = 0;
  ASSERT_TRUE(readPuParametersMask(protocol_, link_, &mask, &error_, kOnce));
  EXPECT_EQ(144, mask);
  ASSERT_TRUE(writePuParametersMask(protocol_, link_, 16, &error_, kOnce));
  const std::vector<std::string> expected = {"11:1\x1C" "0", "12:1\x1C" "0\x1C" "16"};
  EXPECT_EQ(expected, requestData());
}

}  // namespace
}  // namespace zr24_protocol
