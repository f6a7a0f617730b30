// The frame codec against fixed frames, the reply checks, reading a frame from a link, the
// wire log rendering and the extraction of the register's additional information.
#include <gtest/gtest.h>

#include <cctype>

#include "protocol/protocol_test_support.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_wire_log.h"

namespace zr24_protocol {
namespace {

using zr24_protocol_test::bytesFromHex;
using zr24_protocol_test::hexFromBytes;
using zr24_protocol_test::ScriptedTransport;

// One request to encode: packet id, command, fields, and the expected frame as space-separated
// upper-case hex.
struct RequestCase {
  std::uint8_t packetId;
  std::uint8_t command;
  std::vector<std::string> fields;
  const char* hex;
};

TEST(Zr24Frame, BuildsRequestFramesByteForByte) {
  const RequestCase cases[] = {
      {0x20, 0x00, {}, "02 4D 55 58 45 20 30 30 03 32 36"},
      {0x20, 0x0A, {}, "02 4D 55 58 45 20 30 41 03 35 37"},
      {0x21, 0x11, {"1", "0"}, "02 4D 55 58 45 21 31 31 31 1C 30 03 33 41"},
      {0x24, 0x06, {"1"}, "02 4D 55 58 45 24 30 36 31 03 31 35"},
  };
  for (const RequestCase& c : cases) {
    // The trace shows which expected frame failed, since the cases run in one loop.
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(c.hex, hexFromBytes(buildRequestFrame(c.packetId, c.command, c.fields)));
  }
}

// The substring starts at offset 6, where the command code begins. A trailing empty field still
// leaves its 0x1C before ETX, and three empty fields give two separators.
TEST(Zr24Frame, EmptyFieldsKeepTheirPlace) {
  const std::string frame = buildRequestFrame(0x30, 0x0A, {"a", ""});
  EXPECT_EQ(std::string("0Aa\x1C\x03", 5), frame.substr(6, 5));
  const std::string three = buildRequestFrame(0x30, 0x0A, {"", "", ""});
  EXPECT_EQ(std::string("0A\x1C\x1C\x03", 5), three.substr(6, 5));
}

// A reply splits into packet id, a two-character command echo, a two-character error code, and
// data up to ETX. An error reply with nothing before ETX yields empty data.
TEST(Zr24Frame, ParsesGoldenReplies) {
  Zr24ReplyFrame reply;
  std::string error;
  ASSERT_TRUE(parseFrame(bytesFromHex("02 20 30 30 30 30 30 1C 32 1C 30 03 31 31"), &reply, &error))
      << error;
  EXPECT_EQ(0x20, reply.packetId);
  EXPECT_EQ("00", reply.commandEcho);
  EXPECT_EQ("00", reply.errorCode);
  EXPECT_EQ(std::string("0\x1C" "2\x1C" "0"), reply.data);

  ASSERT_TRUE(parseFrame(bytesFromHex("02 21 31 31 30 30 31 1C 31 34 34 03 33 45"), &reply, &error));
  EXPECT_EQ(0x21, reply.packetId);
  EXPECT_EQ("11", reply.commandEcho);
  EXPECT_EQ(std::string("1\x1C" "144"), reply.data);

  ASSERT_TRUE(parseFrame(bytesFromHex("02 23 34 32 30 33 03 32 35"), &reply, &error));
  EXPECT_EQ(0x23, reply.packetId);
  EXPECT_EQ("42", reply.commandEcho);
  EXPECT_EQ("03", reply.errorCode);
  EXPECT_EQ("", reply.data);
}

struct ParseErrorCase {
  const char* name;
  std::string frame;
  const char* error;
};

TEST(Zr24Frame, RejectsBrokenReplies) {
  const std::string good = bytesFromHex("02 23 34 32 30 33 03 32 35");
  // The right checksum of a frame whose value has letters, written in lower case.
  const std::string upper = zr24_protocol_test::replyFrame(0x2E, "0A", "00", "");
  // Only the two checksum characters after ETX are lower-cased. The parser must then reject the
  // frame, since it accepts the checksum only in upper case.
  std::string lowerCase = upper;
  for (std::size_t i = lowerCase.size() - 2; i < lowerCase.size(); ++i) {
    lowerCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerCase[i])));
  }
  // If the checksum were all digits, lower-casing would change nothing and the case would test
  // nothing, so this guards the fixture.
  ASSERT_NE(upper, lowerCase) << "the checksum of the case must hold a letter";
  std::string badSum = good;
  // Changing the last checksum character leaves the frame well formed, so only the checksum
  // comparison can fail.
  badSum[badSum.size() - 1] = '6';
  // A frame with one byte after ETX is reported as lacking a valid ETX, so ETX must be followed by
  // two checksum bytes.
  const ParseErrorCase cases[] = {
      {"8 bytes", good.substr(0, 8), "ZR24 response is too short"},
      {"no STX", std::string("\x01") + good.substr(1), "ZR24 response does not start with STX"},
      {"no ETX", std::string("\x02\x23" "4203AA25", 10), "ZR24 response does not contain valid ETX"},
      {"one byte after ETX", std::string("\x02\x23" "42030\x03" "2", 9),
       "ZR24 response does not contain valid ETX"},
      {"checksum", badSum, "ZR24 CRC mismatch"},
      {"lower-case checksum", lowerCase, "ZR24 CRC mismatch"},
  };
  for (const ParseErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Zr24ReplyFrame reply;
    std::string error;
    EXPECT_FALSE(parseFrame(c.frame, &reply, &error));
    EXPECT_EQ(c.error, error);
  }
}

TEST(Zr24Frame, EarlyEtxLeavesDataEmptyWithoutReadingOutOfBounds) {
  // ETX right after the first error-code character; the checksum covers it.
  std::string frame("\x02\x21" "110\x03", 6);
  unsigned sum = 0;
  // The checksum is the XOR of every byte after STX up to and including ETX. It is written as two
  // upper-case hex digits, high nibble first.
  for (std::size_t i = 1; i < frame.size(); ++i) sum ^= static_cast<unsigned char>(frame[i]);
  frame += "0123456789ABCDEF"[sum >> 4];
  frame += "0123456789ABCDEF"[sum & 0x0F];
  // The bytes after the checksum are ignored. The error code holds a single character before ETX,
  // yet the parse succeeds with the echo read and data left empty.
  frame += "XX";  // trailing bytes a reader may have taken along
  Zr24ReplyFrame reply;
  std::string error;
  ASSERT_TRUE(parseFrame(frame, &reply, &error)) << error;
  EXPECT_EQ("11", reply.commandEcho);
  EXPECT_EQ("", reply.data);
}

TEST(Zr24Frame, ReceiveSkipsBytesBeforeStxAndStopsAfterChecksum) {
  ScriptedTransport link;
  const std::string frame = bytesFromHex("02 20 30 30 30 30 30 1C 32 1C 30 03 31 31");
  // Bytes before STX are dropped, even ETX and 0x1C. Reading stops right after the two checksum
  // bytes, so the five bytes of "\x02next" stay unread in the link.
  link.pushInbound("garbage\x03\x1C");
  link.pushInbound(frame);
  link.pushInbound("\x02next");
  std::string received;
  std::string error;
  ASSERT_TRUE(receiveFrame(link, &received, &error)) << error;
  EXPECT_EQ(frame, received);
  EXPECT_EQ(5, link.availableReceiveBytes());
}

TEST(Zr24Frame, ReceiveCapsTheBytesBeforeStxAndTheFrame) {
  const std::string frame = zr24_protocol_test::replyFrame(0x20, "00", "00", "");
  std::string received;
  std::string error;
  {
    ScriptedTransport link;
    // Exactly kMaxBytesBeforeStx junk bytes are still tolerated; one more makes the reader give up
    // before reaching STX.
    link.pushInbound(std::string(kMaxBytesBeforeStx, 'x') + frame);
    EXPECT_TRUE(receiveFrame(link, &received, &error)) << error;
  }
  {
    ScriptedTransport link;
    link.pushInbound(std::string(kMaxBytesBeforeStx + 1, 'x') + frame);
    EXPECT_FALSE(receiveFrame(link, &received, &error));
    EXPECT_EQ("ZR24 response: no STX within 65536 bytes", error);
  }
  {
    // STX, then a run without ETX longer than the cap.
    ScriptedTransport link;
    link.pushInbound("\x02" + std::string(kMaxReplyFrameBytes, 'y') + "\x03" "00");
    EXPECT_FALSE(receiveFrame(link, &received, &error));
    EXPECT_EQ("ZR24 response frame exceeds 65536 bytes", error);
    EXPECT_TRUE(received.empty());
  }
  {
    // A frame of exactly the cap passes the reader (the register judges its content).
    ScriptedTransport link;
    // The length is 1 + (cap − 4) + 1 + 2, exactly kMaxReplyFrameBytes. One more byte before ETX
    // gives the oversize error of the previous block.
    link.pushInbound("\x02" + std::string(kMaxReplyFrameBytes - 4, 'y') + "\x03" "00");
    EXPECT_TRUE(receiveFrame(link, &received, &error)) << error;
    EXPECT_EQ(kMaxReplyFrameBytes, received.size());
  }
}

TEST(Zr24Frame, ReceiveLosesAPartialFrameOnFailure) {
  ScriptedTransport link;
  link.pushInbound("\x02\x20" "0000");
  // On a timeout, the output string is cleared rather than left holding "old" or the partial
  // frame.
  std::string received = "old";
  std::string error;
  EXPECT_FALSE(receiveFrame(link, &received, &error));
  EXPECT_EQ("Serial read timeout", error);
  EXPECT_TRUE(received.empty());
}

TEST(Zr24Frame, FindsBytesThatWouldBreakTheFrame) {
  std::size_t index = 99;
  std::uint8_t byte = 0;
  // Other control bytes such as 0x01, 0x04, 0x1B and 0x1D are allowed inside fields. Only STX, ETX
  // and the field separator are reported.
  EXPECT_FALSE(findForbiddenFieldByte({"abc", "", "\x01\x04\x1B\x1D"}, &index, &byte));
  const char bad[] = {0x02, 0x03, 0x1C};
  for (const char b : bad) {
    SCOPED_TRACE(static_cast<int>(b));
    ASSERT_TRUE(findForbiddenFieldByte({"ok", std::string("x") + b}, &index, &byte));
    // The index is that of the field holding the byte, here the second one.
    EXPECT_EQ(1U, index);
    EXPECT_EQ(static_cast<std::uint8_t>(b), byte);
  }
}

struct RenderCase {
  const char* name;
  std::string frame;
  std::string rendered;
};

TEST(Zr24WireLog, RendersRequestsAndRepliesForTheLog) {
  const std::string noFields = bytesFromHex("02 4D 55 58 45 20 30 30 03 32 36");
  const std::string withFields = bytesFromHex("02 4D 55 58 45 21 31 31 31 1C 30 03 33 41");
  const std::string reply = bytesFromHex("02 21 31 31 30 30 31 1C 31 34 34 03 33 45");
  const std::string emptyReply = bytesFromHex("02 23 34 32 30 33 03 32 35");
  // For well-formed frames, the log rendering inserts separator bytes between the header parts so
  // they stand apart in the log. Frames that are too short, lack STX or ETX, place ETX before
  // offset 6, or are a lone ENQ come back unchanged.
  const RenderCase cases[] = {
      {"request without fields", noFields, noFields},
      {"request with fields", withFields,
       bytesFromHex("02 4D 55 58 45 21 31 31 03 31 1C 30 03 33 41")},
      {"reply", reply, bytesFromHex("02 21 31 31 1C 30 30 1C 31 1C 31 34 34 03 33 45")},
      {"reply with empty data", emptyReply, bytesFromHex("02 23 34 32 1C 30 33 1C 30 03 32 35")},
      {"reply with empty first field", std::string("\x02\x21" "1100\x1C" "5\x03" "00", 11),
       std::string("\x02\x21" "11\x1C" "00\x1C" "0\x1C" "5\x03" "00", 14)},
      {"eight bytes", noFields.substr(0, 8), noFields.substr(0, 8)},
      {"no STX", "x" + reply.substr(1), "x" + reply.substr(1)},
      {"reply without ETX", std::string("\x02\x21" "1100ab", 8) + "cd",
       std::string("\x02\x21" "1100ab", 8) + "cd"},
      {"ETX before offset 6", std::string("\x02\x21" "11\x03" "0000", 9),
       std::string("\x02\x21" "11\x03" "0000", 9)},
      {"single ENQ", "\x05", "\x05"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing as hex makes a failure show the differing bytes readably.
    EXPECT_EQ(hexFromBytes(c.rendered),
              hexFromBytes(zr24_protocol::addVisualCommandDataSeparatorForLog(c.frame)));
  }
}

struct InfoCase {
  const char* name;
  std::string data;
  std::string info;
};

TEST(Zr24AdditionalInfo, TakesTheLastReadableField) {
  const std::string paper = "\x8D\xA5\xE2 \xA1\xE3\xAC\xA0\xA3\xA8";  // "Нет бумаги" in CP866
  // The function takes the last field that keeps something other than digits once trailing
  // brackets and blanks are stripped. Leading brackets stay, and CP866 bytes are decoded. When no
  // field qualifies, it joins all fields and strips the end the same way.
  const InfoCase cases[] = {
      {"text after a code", "12\x1C" + paper, "Нет бумаги"},
      {"digits-only last field is skipped", paper + "\x1C" "123", "Нет бумаги"},
      {"trailing brackets and blanks are stripped", "[" + paper + "] \t\r\n", "[Нет бумаги"},
      {"empty last field is skipped", "abc\x1C", "abc"},
      {"only brackets and blanks fall back", "]]\x1C \x1C", ""},
      {"fallback joins all fields", "12\x1C" "34", "1234"},
      {"fallback strips the end", "12\x1C" "34 ]", "1234"},
      {"empty", "", ""},
      {"high bytes count as readable", "1\x1C\xF0", "Ё"},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.info, extractHumanReadableAdditionalInfo(c.data));
  }
}

}  // namespace
}  // namespace zr24_protocol
