// The host program as the browser starts it: arguments, exit codes, framing, the init
// answer, dropped messages, release and quit, and the host log.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "webhost/host_process.h"

namespace {

using zr24_test::HostProcess;
using zr24_test::message;

// The longest frame the host takes (the README's figure).
constexpr std::uint32_t kFrameLimit = 64 * 1024 * 1024;

std::string frame(std::uint32_t length) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
  return bytes;
}

// The host may end before the message reaches it or after it: either way it writes nothing
// and ends with 1. The message goes at once (whoever is quicker), and once after the host's
// end, when no reader is left to take it.
TEST(HostStart, WithoutAnArgumentExitsWithOneAndWritesNothing) {
  for (const bool afterItsEnd : {false, true}) {
    SCOPED_TRACE(afterItsEnd ? "after the host's end" : "at once");
    HostProcess host;
    host.start(0);
    if (afterItsEnd) {
      EXPECT_EQ(1, host.waitForItsOwnEnd());
      EXPECT_FALSE(host.send(message(R"({"type": 0})")));  // no reader left
    } else {
      host.send(message(R"({"type": 0})"));
    }
    EXPECT_EQ("", host.drain());
    EXPECT_EQ(1, host.wait());
  }
}

// The harness bounds the wait for a host that should end by itself: one that waits for its
// input is killed, and the test is told why.
TEST(HostStart, AHostThatDoesNotEndByItselfIsKilledAfterTheWait) {
  HostProcess host;
  host.start();
  ::testing::TestPartResultArray failures;
  int code = 0;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    code = host.waitForItsOwnEnd(200);
  }
  EXPECT_EQ(-1, code);
  ASSERT_EQ(1, failures.size());
  EXPECT_THAT(failures.GetTestPartResult(0).message(),
              ::testing::HasSubstr("the host did not end within 200 ms: killed"));
}

TEST(HostStart, InitAnswerIsOneUnchunkedFrameWithoutQueryId) {
  HostProcess host;
  host.start();
  host.send(message(R"({"type": 0, "query_id": 4, "userAgent": "Mozilla Chrome/120 Edg/120"})"));
  const std::optional<std::string> answer = host.receiveRaw();
  ASSERT_TRUE(answer);
  EXPECT_EQ("{\n\t\"retVal\" : true,\n\t\"type\" : 1\n}", *answer);
  EXPECT_EQ(0, host.wait());
}

TEST(HostStart, EndsWithZeroOnEveryKindOfEndOfInput) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"one byte of a length", std::string(1, '\x05')},
      {"three bytes of a length", std::string("\x05\x00\x00", 3)},
      {"payload cut short", frame(20) + R"({"type": 0})"},
      {"frame over the limit cut short", frame(kFrameLimit + 1) + R"({"type": 0})"},
      {"quit", frame(12) + R"({"type": 12})" + frame(11) + R"({"type": 0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    host.start();
    host.sendRaw(c.bytes);
    // Neither the cut payload nor anything after the quit request is answered.
    EXPECT_EQ("", host.drain());
    EXPECT_EQ(0, host.wait());
  }
}

// Starts the host with its log file in the host's folder (the log is kept only when the file
// is there) and answers its init.
void startLoggingAndInitialised(HostProcess& host) {
  std::ofstream(host.folder() / "VLZefaChrWin64.exe.txt") << "";
  host.setEnv("TMP", host.folder().string());
  host.start();
  host.send(message(R"({"type": 0})"));
  ASSERT_EQ(1, host.receive()["type"].asInt());
}

std::string logText(const HostProcess& host) {
  std::ifstream file(host.folder() / "VLZefaChrWin64.exe.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A frame over the limit is read through in pieces, never held: no answer, one line of its
// length in the log, and the next call is answered. Its bytes are streamed as the host reads
// them. A launcher (wine, QEMU) stands between the harness and the host: its memory is not
// the host's, and wine sets TMP itself, so memory and log are judged without one only.
TEST(HostStart, FrameOverTheLimitIsReadThroughAndDropped) {
  HostProcess host;
  ASSERT_NO_FATAL_FAILURE(startLoggingAndInitialised(host));
  const std::optional<std::size_t> baseline = host.statusKiB("VmHWM");

  host.sendRaw(frame(kFrameLimit + 1));
  host.sendFiller(kFrameLimit + 1, 'x');
  host.send(message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn", "params": ["N", "x"],
                        "query_id": 5})"));
  const Json::Value answer = host.receive(60000);
  EXPECT_EQ(3, answer["type"].asInt());
  EXPECT_EQ(5u, answer["query_id"].asUInt());
  EXPECT_TRUE(host.silentFor(200));  // and the dropped frame got nothing

  if (baseline) {
    const std::optional<std::size_t> peak = host.statusKiB("VmHWM");
    ASSERT_TRUE(peak);
    // The frame is 64 MiB: its buffer alone, without the copies, would show whole.
    EXPECT_LT(*peak - *baseline, std::size_t{32 * 1024})
        << "peak KiB after init " << *baseline << ", after the frame " << *peak;
  }
  EXPECT_TRUE(host.servesOnUntilItsInputEnds());
  if (!host.launched()) {
    const std::string log = logText(host);
    EXPECT_NE(std::string::npos, log.find("\nFrame of 67108865 bytes dropped: over the limit\n"))
        << log.substr(0, 2000);
    EXPECT_EQ(std::string::npos, log.find("xxxx"));  // never its payload
    EXPECT_LT(log.size(), std::size_t{4096});
  }
}

// A frame within the limit keeps the host's way with a buffer that cannot be had: the loop
// ends, exit 0. A frame of the limit itself is taken (not dropped) and, under an
// address-space cap a little above what the idle host holds, finds no memory. The cap would
// also stop the sanitizers' runtime, so not in that build.
#if !defined(__SANITIZE_ADDRESS__)
TEST(HostStart, PayloadBufferThatCannotBeAllocatedEndsTheLoop) {
  HostProcess host;
  ASSERT_NO_FATAL_FAILURE(startLoggingAndInitialised(host));
  const std::optional<std::size_t> size = host.statusKiB("VmSize");
  if (!size || !host.limitAddressSpace((*size + 16 * 1024) * 1024)) {
    GTEST_SKIP() << "the host's address space cannot be capped (launcher or no prlimit)";
  }
  host.sendRaw(frame(kFrameLimit) + "{}");
  EXPECT_EQ("", host.drain());
  EXPECT_EQ(0, host.wait());
  const std::string log = logText(host);
  EXPECT_EQ("bad allocation\n", log.substr(log.rfind('\n', log.size() - 2) + 1)) << log;
}
#endif

TEST(HostStart, DropsWhatIsNoRequestAndGoesOn) {
  HostProcess host;
  host.start();
  const std::string dropped[] = {
      "",                                  // a frame of length 0
      "not json",
      "[0]",                               // no object
      R"({"cls_id": 0})",                  // no type
      R"({"type": "0"})",                  // a type that is no number
      R"({"type": 4294967296})",           // a type outside 32 bits
      R"({"type": 2, "method": "init", "params": []})",  // no service yet: no target
      R"({"type": 7})",                    // an unused number
      std::string(R"({"type": 0})") + '\0' + "garbage",  // ends at the NUL: an init
  };
  for (const std::string& payload : dropped) host.send(payload);
  // Only the last frame was a request, read up to its NUL.
  const Json::Value answer = host.receive();
  EXPECT_EQ(1, answer["type"].asInt());
  EXPECT_TRUE(host.silentFor(300));
  EXPECT_TRUE(host.servesOnUntilItsInputEnds());
}

TEST(HostStart, ReleaseAndWrongIdsNeverBreakTheLoop) {
  HostProcess host;
  host.start();
  host.send(message(R"({"type": 0})"));
  EXPECT_EQ(1, host.receive()["type"].asInt());
  host.send(message(R"({"type": 10})"));                       // no id: nothing
  host.send(message(R"({"type": 10, "destroy": 77})"));        // not registered
  host.send(message(R"({"type": 10, "cls_id": -3})"));         // not an id
  host.send(message(R"({"type": 2, "cls_id": [1], "method": "init", "params": [], "query_id": 2})"));
  const Json::Value reply = host.receive();  // the current service answers
  EXPECT_EQ(3, reply["type"].asInt());
  EXPECT_EQ(0u, reply["cls_id"].asUInt());
  // The service released by "destroy": later requests have no target and are ignored.
  host.send(message(R"({"type": 10, "destroy": 0})"));
  host.send(message(R"({"type": 2, "method": "init", "params": []})"));
  host.send(message(R"({"type": 4})"));
  EXPECT_TRUE(host.silentFor(300));
  EXPECT_TRUE(host.servesOnUntilItsInputEnds());
}

TEST(HostStart, ServicesCountFromZeroAndStayAddressable) {
  HostProcess host;
  host.start();
  host.send(message(R"({"type": 0})"));
  host.send(message(R"({"type": 0})"));
  host.receive();
  host.receive();
  host.send(message(R"({"type": 4, "query_id": 3})"));
  Json::Value description = host.receive();
  EXPECT_EQ(5, description["type"].asInt());
  EXPECT_EQ(1u, description["cls_id"].asUInt());  // the second service is the current one
  EXPECT_EQ(3u, description["query_id"].asUInt());
  EXPECT_EQ(message(R"(["createInstance", "init", "loadAddIn", "releaseObject", "setLocale"])"),
            description["methods"]);
  EXPECT_EQ(message("{}"), description["properties"]);
  EXPECT_EQ(message("[]"), description["writable_properties"]);
  host.send(message(R"({"type": 4, "create": "AddInServiceEx"})"));
  description = host.receive();
  EXPECT_EQ(2u, description["cls_id"].asUInt());
  EXPECT_FALSE(description.isMember("query_id"));
  host.send(message(R"({"type": 2, "cls_id": 0, "method": "init", "params": [], "query_id": 9})"));
  const Json::Value reply = host.receive();
  EXPECT_EQ(0u, reply["cls_id"].asUInt());
  EXPECT_EQ(9u, reply["query_id"].asUInt());
  EXPECT_TRUE(reply["retVal"].isNull());
}

TEST(HostStart, LogsOnlyIntoALogFileThatAlreadyExists) {
  {
    HostProcess host;
    host.setEnv("TMP", host.folder().string());
    host.start();
    host.send(message(R"({"type": 0})"));
    host.receive();
    EXPECT_EQ(0, host.wait());
    EXPECT_FALSE(std::filesystem::exists(host.folder() / "VLZefaChrWin64.exe.txt"));
  }
  HostProcess host;
  const auto log = host.folder() / "VLZefaChrWin64.exe.txt";
  std::ofstream(log) << "old content\n";
  host.setEnv("TMP", host.folder().string());
  host.start();
  host.send(std::string(R"({"type": 0})"));
  host.receive();
  EXPECT_EQ(0, host.wait());
  std::ifstream file(log, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ("Working...\n{\"type\": 0}\n{\n\t\"retVal\" : true,\n\t\"type\" : 1\n}\nstdin closed\n",
            text.str());
}

}  // namespace
