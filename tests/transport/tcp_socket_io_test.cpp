/*
 * Unit tests for the TCP socket I/O helpers. Table rows pin how error texts are classified as
 * recoverable under the POSIX and the Winsock rule sets, and which texts count as the retry
 * signal. ScriptedStep turns a list of results into TransportStep callbacks, which drive
 * attemptIoWithReconnect and finalizeRecoverableReceiveError while counting how often each step
 * ran. MinimalTransport checks the defaults that ITransport gives to operations a transport does
 * not override.
 */
#include "transport/tcp_socket_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_text.h"
#include "transport/transport.h"

namespace zr24_transport {
namespace {

struct RecoverableCase {
  const char* text;
  bool recoverable;
};

// The rows pin two routes: a case-sensitive prefix at position 0 followed by an error number,
// which must end at a space or at the end of the text and fit an error number, and phrases matched
// anywhere regardless of case, even inside a word.
const RecoverableCase kRecoverableCases[] = {
    {"TCP recv failed: 104 Connection reset by peer", true},
    {"TCP recv failed: 104 whatever the system says", true},   // decided by the number
    {"TCP recv failed: 2 No such file or directory", false},   // known prefix, no link failure
    {"TCP send failed: 32 Broken pipe", true},
    {"TCP send failed: 0", true},                               // peer closed: pattern, not number
    {"TCP recv failed: 0", true},
    {"TCP drain recv failed: 110 x", true},
    {"TCP connect failed: 111 x", true},
    {"ENQ receive failed: 115 x", true},
    {"ENQ send failed: 9", true},                              // digits to the end of the text
    {"ENQ send failed: 5 I/O", false},
    {"tcp recv failed: 104 x", false},                         // lower case: no number, no pattern
    {"tcp recv failed: 104 connection RESET by peer", true},   // lower case: pattern decides
    {"TCP recv failed: 104x", false},                          // letter after the digits
    {"TCP recv failed: 11 Resource temporarily unavailable", true},
    {"TCP recv failed: ", false},                              // nothing after the prefix
    {"TCP recv failed: 99999999999999999999 x", false},        // too large to be an error number
    {" TCP recv failed: 104 x", false},                        // prefix not at position 0
    {"ERROR: CONNECTION RESET BY PEER while reading", true},
    {"xxbroken pipexx", true},                                 // inside a word
    {"Invalid ENQ response", true},
    {"TCP send failed: Success", true},
    {"TCP send failed: 10054 An existing connection was forcibly closed", true},
    {"WSA error 10060", true},
    {"code 1005 only", false},
    {"Устройство не подключено", false},
    {"Serial read timeout", false},
    {"TCP connection recovered; retry command", false},
    {"", false},
};

TEST(TcpSocketIo, ClassifiesTransportFailures) {
  for (const RecoverableCase& c : kRecoverableCases) {
    // Prints the row's text with any failed expectation, so the failing row can be named.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.recoverable, isRecoverableSocketIoError(c.text));
  }
}

// The Windows build's rule set, checked here on every build: Winsock codes anywhere count,
// POSIX numbers after a prefix do not.
const RecoverableCase kWinsockRuleCases[] = {
    {"TCP recv failed: 10060", true},                  // receive time-out
    {"TCP send failed: 10054", true},                  // reset by the peer
    {"TCP drain recv failed: 10053", true},
    {"ENQ send failed: 10057", true},
    {"TCP connect failed: 10058 x", true},
    {"Ошибка TCP-подключения к ККТ: 10035", true},     // a code anywhere, no prefix needed
    {"TCP recv failed: 10061", false},                 // refused is no broken link here
    {"TCP recv failed: 104", false},                   // POSIX numbers count for nothing
    {"TCP recv failed: 11", false},
    {"TCP send failed: 32 Broken pipe", true},         // the pattern still counts
    {"TCP recv failed: 0", true},                      // the peer closed the connection
    {"see TCP send failed: 0 above", true},
    {"tcp recv failed: 0", true},                      // pattern, ignoring case
    {"code 1005 only", false},
    {"Устройство не подключено", false},
    {"TCP connection recovered; retry command", false},
    {"", false},
};

// Runs on every build, so the Windows rule set is checked on POSIX builds too.
TEST(TcpSocketIo, WinsockRulesJudgeByWinsockCodes) {
  for (const RecoverableCase& c : kWinsockRuleCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.recoverable, isRecoverableSocketIoErrorWinsockRules(c.text));
  }
}

TEST(TcpSocketIo, RecognisesOnlyTheExactRetrySignal) {
  // 39 is the length of the literal checked below, so a changed constant fails here first.
  EXPECT_EQ(39u, kTransportRetryCommandSignal.size());
  EXPECT_TRUE(isTransportRetryCommandError("TCP connection recovered; retry command"));
  // Only an exact match counts: a trailing period or a change of case is rejected.
  EXPECT_FALSE(isTransportRetryCommandError("TCP connection recovered; retry command."));
  EXPECT_FALSE(isTransportRetryCommandError("TCP connection recovered; Retry command"));
  EXPECT_FALSE(isTransportRetryCommandError(""));

  EXPECT_TRUE(shouldRetryTransportOperation("TCP connection recovered; retry command"));
  // shouldRetryTransportOperation accepts more than the exact signal: this prefixed time-out
  // passes, but the bare time-out text below does not.
  EXPECT_TRUE(shouldRetryTransportOperation("ENQ receive failed: Serial read timeout"));
  EXPECT_FALSE(shouldRetryTransportOperation("Serial read timeout"));
}

TEST(TcpSocketIo, FormatsSocketErrorTexts) {
  EXPECT_EQ("TCP send failed: 32 Broken pipe",
            zr24_base::formatSystemErrorText(kTcpSendFailedPrefix, 32, "Broken pipe"));
  // Without a system number the text ends in 0, the form used for a peer that closed the
  // connection.
  EXPECT_EQ("TCP recv failed: 0", formatSocketIoResultError(kTcpRecvFailedPrefix));
  EXPECT_EQ("", tcpConnectFailureText(TcpConnectFailure::kOther));
}

// A scripted step: answers from its list in turn and counts its runs.
struct ScriptedStep {
  std::vector<std::pair<bool, std::string>> answers;
  int runs = 0;

  // The lambda captures this, so the ScriptedStep must outlive the returned step. answers.at
  // throws if a step runs more often than it has answers, and an empty text leaves *error
  // unchanged.
  TransportStep step() {
    return [this](std::string* error) {
      const auto& answer = answers.at(static_cast<std::size_t>(runs++));
      if (!answer.second.empty()) *error = answer.second;
      return answer.first;
    };
  }
};

TEST(TcpSocketIo, AttemptIoWithReconnectRetriesOnceAfterRecoverableFailure) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> operation;
    std::vector<std::pair<bool, std::string>> reconnect;
    bool result;
    int operationRuns;
    int reconnectRuns;
    const char* error;  // the caller's text afterwards
  };
  // The "second run fails" row traces as follows: the broken pipe is recoverable, so one reconnect
  // runs and succeeds, the operation runs a second time, and its new text is what the caller sees.
  // In "reconnect fails without a text", the operation's first text is kept.
  const Case cases[] = {
      {"first run succeeds", {{true, ""}}, {}, true, 1, 0, "untouched"},
      {"not recoverable", {{false, "disk full"}}, {}, false, 1, 0, "disk full"},
      {"second run succeeds",
       {{false, "TCP send failed: 32 Broken pipe"}, {true, ""}}, {{true, ""}}, true, 2, 1,
       "untouched"},
      {"second run fails",
       {{false, "TCP send failed: 32 Broken pipe"}, {false, "TCP send failed: 104 again"}},
       {{true, ""}}, false, 2, 1, "TCP send failed: 104 again"},
      {"reconnect fails with a text",
       {{false, "TCP send failed: 0"}}, {{false, "Узел ККТ недоступен в сети"}}, false, 1, 1,
       "Узел ККТ недоступен в сети"},
      {"reconnect fails without a text",
       {{false, "TCP send failed: 0"}}, {{false, ""}}, false, 1, 1, "TCP send failed: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStep operation{c.operation};
    ScriptedStep reconnect{c.reconnect};
    // A success must leave this text alone.
    std::string error = "untouched";
    EXPECT_EQ(c.result, attemptIoWithReconnect(operation.step(), reconnect.step(), &error));
    EXPECT_EQ(c.operationRuns, operation.runs);
    EXPECT_EQ(c.reconnectRuns, reconnect.runs);
    EXPECT_EQ(c.error, error);
    // A null error pointer is accepted on every path.
    ScriptedStep again{c.operation};
    ScriptedStep reconnectAgain{c.reconnect};
    EXPECT_EQ(c.result, attemptIoWithReconnect(again.step(), reconnectAgain.step(), nullptr));
  }
}

TEST(TcpSocketIo, FinalizeRecoverableReceiveErrorReconnectsOnlyForBrokenLinks) {
  // With no answers, any run would throw, so a zero run count proves the step was never called.
  ScriptedStep untouched{{}};
  EXPECT_EQ("Internal error: null byte buffer",
            finalizeRecoverableReceiveError("Internal error: null byte buffer", untouched.step()));
  EXPECT_EQ(0, untouched.runs);

  ScriptedStep succeeds{{{true, ""}}};
  // A successful reconnect replaces the receive error with the retry signal.
  EXPECT_EQ("TCP connection recovered; retry command",
            finalizeRecoverableReceiveError("TCP recv failed: 0", succeeds.step()));
  EXPECT_EQ(1, succeeds.runs);

  ScriptedStep failsWithText{{{false, "Сеть недоступна при подключении к ККТ"}}};
  // A failed reconnect that gives a text passes that text on instead of the receive error.
  EXPECT_EQ("Сеть недоступна при подключении к ККТ",
            finalizeRecoverableReceiveError("TCP recv failed: 11 Resource temporarily unavailable",
                                            failsWithText.step()));

  ScriptedStep failsSilently{{{false, ""}}};
  // A failed reconnect without a text keeps the receive error as it was.
  EXPECT_EQ("TCP recv failed: 104 Connection reset by peer",
            finalizeRecoverableReceiveError("TCP recv failed: 104 Connection reset by peer",
                                            failsSilently.step()));
}

// Provides only what every transport must; the rest stays the interface's default.
class MinimalTransport final : public ITransport {
 public:
  bool connect(std::string_view, int, int, std::string*) override { return true; }
  bool disconnect(std::string*) override { return true; }
  bool sendBytes(std::string_view, std::string*) override { return true; }
  bool receiveByte(std::uint8_t*, std::string*) override { return false; }
  bool drainReceiveBuffer(int, std::string*) override { return true; }
  bool isConnected() const override { return true; }
  void setOperationDeadline(zr24_driver::OperationDeadline) override {}
  void clearOperationDeadline() override {}
};

TEST(TransportDefaults, UnsupportedOperationsFailWithTheirTexts) {
  MinimalTransport transport;
  std::string error = "old text";
  // The default connectSerial overwrites the caller's old text.
  EXPECT_FALSE(transport.connectSerial(SerialConnectionParameters{}, &error));
  EXPECT_EQ("Serial transport is not supported", error);
  EXPECT_FALSE(transport.reconnect(&error));
  EXPECT_EQ("Reconnect is not supported by transport", error);
  // The default reconnect accepts a null error pointer.
  EXPECT_FALSE(transport.reconnect(nullptr));
  // The defaults report no waiting bytes, and setting or clearing the I/O time-out override leaves
  // the connection state alone.
  EXPECT_EQ(0, transport.availableReceiveBytes());
  transport.setIoTimeoutOverrideMs(0);
  transport.clearIoTimeoutOverride();
  EXPECT_TRUE(transport.isConnected());
}

}  // namespace
}  // namespace zr24_transport
