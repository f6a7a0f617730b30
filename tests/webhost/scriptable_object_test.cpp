/*
 * Checks how ScriptableClass::sendMessage spreads a message text over frames written through
 * MsgWriter. A text up to kMaxFramePayload goes out as one frame holding the text as is. A longer
 * text goes out as type 17 chunk messages, whose JSON escaping must still keep each frame within
 * the limit. Each case builds a text with a stretch of characters JSON escapes, writes it to a
 * temporary file set as MsgWriter's stream, reads the frames back and joins the chunk strings for
 * comparison. MsgWriter is pointed at nullptr after the last case.
 */
#include "webhost/scriptable_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "webhost/message_protocol.h"
#include "webhost/msg_writer.h"

namespace {

using namespace zr24_webhost;

// Only sets the inherited queryId_, which each chunk message carries as query_id.
class Sender final : public ScriptableClass {
 public:
  explicit Sender(std::uint32_t queryId) { queryId_ = queryId; }
};

// The frames written to a scratch stream, read back as the browser reads them.
std::vector<std::string> readFrames(std::FILE* stream) {
  std::vector<std::string> frames;
  std::rewind(stream);
  unsigned char prefix[4];
  while (std::fread(prefix, 1, sizeof prefix, stream) == sizeof prefix) {
    // Each frame is a 4-byte little-endian length followed by that many bytes: 05 00 00 00 gives
    // 5. The top byte is widened before its shift of 24.
    const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                                 (static_cast<std::uint32_t>(prefix[3]) << 24);
    std::string payload(length, '\0');
    // A length of 0 reads nothing and yields an empty frame; a short read is reported and ends the
    // loop.
    if (length > 0 && std::fread(&payload[0], 1, length, stream) != length) {
      ADD_FAILURE() << "cut frame";
      break;
    }
    frames.push_back(std::move(payload));
  }
  return frames;
}

// `length` bytes of plain text with `denseLength` bytes of `dense` (characters a JSON string
// escapes) from `denseAt` on.
std::string messageText(std::size_t length, std::size_t denseAt, std::size_t denseLength,
                        const std::string& dense) {
  std::string text;
  text.reserve(length);
  const std::string plain = "{\"type\" : 3, \"retVal\" : \"abcdefgh\"}";
  // Whole pieces are appended and the text is then cut to length, so the last piece may be
  // partial. A piece is dense when it starts inside [denseAt, denseAt + denseLength).
  while (text.size() < length) {
    const bool inDense = text.size() >= denseAt && text.size() < denseAt + denseLength;
    text += inDense ? dense : plain;
  }
  text.resize(length);
  return text;
}

struct ChunkCase {
  const char* name;
  std::size_t length;
  std::size_t denseAt;
  std::size_t denseLength;
  const char* dense;
  std::size_t frames;  // 1: sent whole; 0: in chunks, as many as needed
};

constexpr std::size_t kMax = ScriptableClassBase::kMaxFramePayload;

const ChunkCase kChunkCases[] = {
    {"one frame at the limit", kMax, 0, 0, "", 1},
    {"one frame at the limit, dense", kMax, 0, kMax, "\"\\", 1},
    {"one byte past the limit", kMax + 1, 0, 0, "", 0},
    {"dense start past the limit", kMax + 1, 0, 700000, "\"", 0},
    {"dense middle past the limit", kMax + 1, 300000, 500000, "\\\"\n", 0},
    {"dense end past the limit", kMax + 1, kMax + 1 - 600000, 600000, "\t\"", 0},
    {"dense start, two frames long", 2 * kMax, 0, 1200000, "\x01\"", 0},
    {"dense middle, three frames long", 3 * kMax, kMax, 900000, "\x1f", 0},
    {"dense end, three frames long", 3 * kMax, 3 * kMax - 800000, 800000, "\"\\\x02", 0},
    {"dense throughout", 2 * kMax, 0, 2 * kMax, "\x01", 0},
};

TEST(ChunkedSending, EveryChunkFitsAndTheFlatSequenceJoinsToTheMessage) {
  for (const ChunkCase& c : kChunkCases) {
    SCOPED_TRACE(c.name);
    const std::string text = messageText(c.length, c.denseAt, c.denseLength, c.dense);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    MsgWriter::startOn(stream);
    Sender sender(77);
    const std::uint32_t written = sender.sendMessage(text);
    const std::vector<std::string> frames = readFrames(stream);
    std::size_t total = 0;
    for (const std::string& frame : frames) total += frame.size();
    EXPECT_EQ(total, written);
    if (c.frames == 1) {
      ASSERT_EQ(1u, frames.size());
      EXPECT_TRUE(frames[0] == text);
      continue;
    }
    ASSERT_GE(frames.size(), 2u);
    std::string joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      EXPECT_LE(frames[i].size(), kMax);
      Json::Value chunk;
      ASSERT_TRUE(parseMessage(frames[i], &chunk));
      EXPECT_EQ(17, chunk["type"].asInt());
      EXPECT_EQ(77u, chunk["query_id"].asUInt());
      EXPECT_EQ(frames.size(), chunk["count"].asUInt64());
      EXPECT_EQ(i + 1, chunk["num"].asUInt64());
      EXPECT_FALSE(chunk["chunk"].asString().empty());
      joined += chunk["chunk"].asString();
    }
    EXPECT_TRUE(joined == text);
  }
  MsgWriter::startOn(nullptr);
}

}  // namespace
