// The send-once step on an in-memory link with the real protocol engine behind it: what the
// register answers each send (or that it does not), what the read-back says, and how often
// the command went out and the register was asked.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "driver/send_once.h"
#include "fixtures/memory_link/memory_register_link.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_protocol.h"

namespace zr24_driver {
namespace {

using zr24_transport::FailureKind;

// The close-document command is the one under test; the responder answers only this command.
constexpr int kCommand = zr24_protocol::kCmdCloseDocument;

// What the register does with one send of the command: answers "00", refuses with "08", or
// carries it out (or not) without a reply that arrives.
enum class SendReply { kAnswered, kRefused, kLost };

// Each row gives the sends allowed, the scripted replies and read-backs in the order they are
// used, and the settled result; the vector sizes are also the exact counts expected.
struct Case {
  const char* name;
  int sends;
  std::vector<SendReply> replies;         // one per send expected
  std::vector<CommandOutcome> readBacks;  // one per read-back expected
  CommandOutcome outcome;
  bool answered;
  FailureKind kind;  // of the last send
};

// An answered or refused send is final with no read-back. A lost send is read back once, and only
// a kNotDone read-back leads to another send while sends remain; a send count of 0 still sends
// once.
TEST(SendOnceThenSettle, SendsAgainOnlyAfterAReadBackThatSaidNotDone) {
  using O = CommandOutcome;
  const Case cases[] = {
      {"answered", 1, {SendReply::kAnswered}, {}, O::kDone, true, FailureKind::kNone},
      {"refused: nothing read back", 1, {SendReply::kRefused}, {}, O::kNotDone, false,
       FailureKind::kRefusedByRegister},
      {"lost, read back done", 1, {SendReply::kLost}, {O::kDone}, O::kDone, false,
       FailureKind::kNoReply},
      {"lost, read back not done", 1, {SendReply::kLost}, {O::kNotDone}, O::kNotDone, false,
       FailureKind::kNoReply},
      {"lost, read back unknown", 1, {SendReply::kLost}, {O::kUnknown}, O::kUnknown, false,
       FailureKind::kNoReply},
      {"no sends asked for: one", 0, {SendReply::kLost}, {O::kNotDone}, O::kNotDone, false,
       FailureKind::kNoReply},
      {"two sends, answered at once", 2, {SendReply::kAnswered}, {}, O::kDone, true,
       FailureKind::kNone},
      {"two sends, refused: never again", 2, {SendReply::kRefused}, {}, O::kNotDone, false,
       FailureKind::kRefusedByRegister},
      {"two sends, lost and done: never again", 2, {SendReply::kLost}, {O::kDone}, O::kDone, false,
       FailureKind::kNoReply},
      {"two sends, lost and unknown: never again", 2, {SendReply::kLost}, {O::kUnknown},
       O::kUnknown, false, FailureKind::kNoReply},
      {"two sends, not done, then answered", 2, {SendReply::kLost, SendReply::kAnswered}, {O::kNotDone},
       O::kDone, true, FailureKind::kNone},
      {"two sends, not done, then refused", 2, {SendReply::kLost, SendReply::kRefused}, {O::kNotDone},
       O::kNotDone, false, FailureKind::kRefusedByRegister},
      {"two sends, not done twice", 2, {SendReply::kLost, SendReply::kLost}, {O::kNotDone, O::kNotDone},
       O::kNotDone, false, FailureKind::kNoReply},
      {"three sends, not done, then unknown", 3, {SendReply::kLost, SendReply::kLost},
       {O::kNotDone, O::kUnknown}, O::kUnknown, false, FailureKind::kNoReply},
  };
  const zr24_protocol::Zr24Protocol protocol;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zr24_test::MemoryRegisterLink link;
    std::size_t sent = 0;
    link.setResponder([&](const zr24_test::LinkRequest& request) -> std::string {
      // Requests for other commands, and sends beyond the scripted replies, get no reply, so any
      // extra send also shows in the request count below.
      if (request.command != kCommand || sent >= c.replies.size()) return {};
      switch (c.replies[sent++]) {
        case SendReply::kAnswered:
          return zr24_test::MemoryRegisterLink::answer(request, "00");
        case SendReply::kRefused:
          return zr24_test::MemoryRegisterLink::answer(request, "08");
        case SendReply::kLost:
          break;
      }
      return {};
    });
    std::size_t readBacks = 0;
    const SettledCommand settled = sendOnceThenSettle(
        link,
        [&](std::string* error) {
          std::string reply;
          // Each send is a real protocol exchange, so a "08" reply becomes a register refusal and
          // a missing reply a kNoReply failure.
          return protocol.executeCommand(link, kCommand, {"0"}, &reply, error,
                                         zr24_protocol::Zr24ExecOptions{true, false, 1});
        },
        [&] { return readBacks < c.readBacks.size() ? c.readBacks[readBacks++] : O::kUnknown; },
        c.sends);

    // Every request on the link is a send of the command, so its count must equal the scripted
    // replies. For example, "three sends, not done, then unknown" stops at two sends because the
    // second read-back was not kNotDone.
    EXPECT_EQ(c.replies.size(), link.requests().size());
    EXPECT_EQ(c.readBacks.size(), readBacks);
    EXPECT_EQ(c.outcome, settled.outcome);
    EXPECT_EQ(c.answered, settled.answered);
    EXPECT_EQ(c.kind, settled.failure.kind)
        << zr24_transport::failureKindName(settled.failure.kind);
    // An answered result carries no error; any other keeps error text and names the command in its
    // failure.
    if (c.answered) {
      EXPECT_TRUE(settled.error.empty()) << settled.error;
    } else {
      EXPECT_FALSE(settled.error.empty());
      EXPECT_EQ(kCommand, settled.failure.command);
    }
    // A refusal keeps the register's own code.
    if (c.kind == FailureKind::kRefusedByRegister) {
      EXPECT_EQ("08", settled.failure.registerCode);
    }
  }
}

}  // namespace
}  // namespace zr24_driver
