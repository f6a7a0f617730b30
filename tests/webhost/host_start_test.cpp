// The host program as the browser starts it: arguments, exit codes, framing, the init
// answer, dropped messages, release and quit, and the host log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "webhost/host_process.h"

namespace {

using zr24_test::HostProcess;
using zr24_test::message;

std::string frame(std::uint32_t length) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(HostStart, WithoutAnArgumentExitsWithOneAndWritesNothing) {
  HostProcess host;
  host.start(0);
  host.send(message(R"({"type": 0})"));
  EXPECT_EQ("", host.drain());
  EXPECT_EQ(1, host.wait());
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
      {"quit", frame(13) + R"({"type": 12})" + frame(11) + R"({"type": 0})"},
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

// A length whose buffer cannot be had ends the loop as an allocation failure, exit 0; the
// address-space cap would also stop the sanitizers' runtime, so not in that build.
#if !defined(__SANITIZE_ADDRESS__)
TEST(HostStart, PayloadBufferThatCannotBeAllocatedEndsTheLoop) {
  HostProcess host;
  const auto log = host.folder() / "VLZefaChrWin64.exe.txt";
  std::ofstream(log) << "";
  host.setEnv("TMP", host.folder().string());
  host.limitAddressSpace(std::size_t{1} << 30);
  host.start();
  host.sendRaw(frame(0xFFFFFFFF) + "{}");
  EXPECT_EQ("", host.drain());
  EXPECT_EQ(0, host.wait());
  std::ifstream file(log, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ("Working...\nbad allocation\n", text.str());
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
  EXPECT_EQ(0, host.wait());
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
  EXPECT_EQ(0, host.wait());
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
