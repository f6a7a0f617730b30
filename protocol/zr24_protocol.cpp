// The command engine: packet ids, the queue of pending silent replies, response matching,
// device error texts and retries. The ids and the queue belong to the link a command goes
// over (Zr24LinkState, held by the transport), never to the process: two registers on two
// threads draw their ids and meet their replies each on its own link.
#include "protocol/zr24_protocol.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/error_text.h"
#include "logging/logger.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_error_info.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_link_state.h"
#include "protocol/zr24_wire_log.h"
#include "transport/tcp_socket_io.h"

namespace zr24_protocol {
namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;

constexpr int kMaxStrayFrames = 256;
constexpr std::string_view kSuccessCode = "00";
constexpr std::string_view kDeviceErrorPrefix = "ZR24 error 0x";
constexpr std::string_view kAdditionalInfoPrefix = ". Дополнительная информация: ";

using zr24_base::setError;
using zr24_transport::Failure;
using zr24_transport::FailureKind;

std::unique_ptr<zr24_transport::LinkState> makeLinkState() {
  return std::make_unique<Zr24LinkState>();
}

std::uint8_t takePacketId(Zr24LinkState& link) {
  std::lock_guard<std::mutex> lock(link.mutex);
  const std::uint8_t id = link.packetIdCounter;
  link.packetIdCounter =
      id >= kLastPacketId ? kFirstPacketId : static_cast<std::uint8_t>(id + 1);
  return id;
}

void appendPendingSilentResponse(Zr24LinkState& link, std::uint8_t packetId,
                                 const std::string& commandHex) {
  std::lock_guard<std::mutex> lock(link.mutex);
  link.pendingSilentResponses.push_back({packetId, commandHex});
}

bool removePendingSilentResponse(Zr24LinkState& link, std::uint8_t packetId,
                                 const std::string& commandEcho) {
  std::lock_guard<std::mutex> lock(link.mutex);
  auto& pending = link.pendingSilentResponses;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->packetId == packetId && it->commandHex == commandEcho) {
      pending.erase(it);
      return true;
    }
  }
  return false;
}

void clearPendingSilentResponses(Zr24LinkState& link) {
  std::lock_guard<std::mutex> lock(link.mutex);
  link.pendingSilentResponses.clear();
}

enum class PendingMatch { kForeign = 0, kSucceeded = 1, kFailed = 2 };

std::string upperHex(std::string text) { return zr24_error_info::normalizeCodeHex(text); }

// Offers a reply to the queue of silent commands. A failed one clears the whole queue, so
// the replies of the other outstanding silent commands count as foreign from then on.
PendingMatch consumePendingSilentResponse(Zr24LinkState& link, const Zr24ReplyFrame& reply,
                                          std::string* error, Failure* failure) {
  if (!removePendingSilentResponse(link, reply.packetId, reply.commandEcho)) {
    return PendingMatch::kForeign;
  }
  const std::string code = zr24_error_info::normalizeCodeHex(reply.errorCode);
  if (code == kSuccessCode) return PendingMatch::kSucceeded;
  std::string message = std::string(kDeviceErrorPrefix) + code + " (команда 0x" +
                        upperHex(reply.commandEcho) + "): " + zr24_error_info::description(code);
  if (!reply.data.empty()) {
    const std::string info = extractHumanReadableAdditionalInfo(reply.data);
    if (!info.empty()) message += std::string(kAdditionalInfoPrefix) + info;
  }
  setError(error, message);
  failure->kind = FailureKind::kRefusedByRegister;
  failure->systemError = 0;
  failure->registerCode = code;
  failure->command = static_cast<int>(std::strtol(reply.commandEcho.c_str(), nullptr, 16));
  clearPendingSilentResponses(link);
  return PendingMatch::kFailed;
}

void logRetry(LogLevel level, std::string_view function, const std::string& message) {
  Logger::instance().log(level, "Zr24Protocol", function, message);
}

enum class AttemptOutcome {
  kSucceeded,  // the command is done
  kRetry,      // this attempt failed; the next one may be made
  kFailNow,    // a refused silent command surfaced: no further attempt
};

// One command being carried out: what every attempt needs.
class CommandRun {
 public:
  CommandRun(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
             std::uint8_t command, const std::vector<std::string>& fields,
             Zr24ExecOptions options)
      : protocol_(protocol),
        transport_(transport),
        link_(linkStateOf(transport)),
        command_(command),
        commandHex_(byteToAsciiHex(command)),
        fields_(fields),
        options_(options) {}

  AttemptOutcome attempt(std::string* responseData);
  const std::string& lastError() const { return lastError_; }
  const Failure& lastFailure() const { return lastFailure_; }

 private:
  AttemptOutcome collectWaitingReplies();
  AttemptOutcome awaitOwnReply(std::uint8_t packetId, Zr24ReplyFrame* reply);
  AttemptOutcome awaitOwnReplyWithTimeoutOverride(std::uint8_t packetId, Zr24ReplyFrame* reply);
  std::string deviceErrorMessage(const Zr24ReplyFrame& reply) const;
  // The record of a failed transport call: the transport's own, or `fallback` when it
  // recorded nothing.
  void takeTransportFailure(FailureKind fallback);
  void failWith(FailureKind kind);

  const Zr24Protocol& protocol_;
  zr24_transport::ITransport& transport_;
  Zr24LinkState& link_;
  const std::uint8_t command_;
  const std::string commandHex_;
  const std::vector<std::string>& fields_;
  const Zr24ExecOptions options_;
  std::string lastError_;  // survives from one attempt to the next
  Failure lastFailure_;    // what lastError_ says, as a record
  bool frameSent_ = false;  // a request frame of this command may have reached the register
};

AttemptOutcome CommandRun::attempt(std::string* responseData) {
  if (options_.awaitResponse) {
    const AttemptOutcome collected = collectWaitingReplies();
    if (collected != AttemptOutcome::kSucceeded) return collected;
  }
  const std::uint8_t packetId = takePacketId(link_);
  const std::string frame = buildRequestFrame(packetId, command_, fields_);
  logWireFrame(link_, "--->", frame);
  // A failure without a text of its own must not leave an earlier attempt's text standing.
  std::string sendError;
  transport_.clearFailure();
  if (!transport_.sendBytes(frame, &sendError)) {
    lastError_ = std::move(sendError);
    takeTransportFailure(FailureKind::kLinkLost);
    // A send that broke off may have delivered part of the frame, or all of it.
    if (lastFailure_.kind != FailureKind::kRefusedBeforeSending) frameSent_ = true;
    return AttemptOutcome::kRetry;
  }
  frameSent_ = true;

  if (!options_.awaitResponse) {
    if (responseData != nullptr) responseData->clear();
    appendPendingSilentResponse(link_, packetId, commandHex_);
    return AttemptOutcome::kSucceeded;
  }

  Zr24ReplyFrame reply;
  const AttemptOutcome awaited = awaitOwnReplyWithTimeoutOverride(packetId, &reply);
  if (awaited != AttemptOutcome::kSucceeded) return awaited;
  if (zr24_error_info::normalizeCodeHex(reply.errorCode) == kSuccessCode) {
    if (responseData != nullptr) *responseData = std::move(reply.data);
    return AttemptOutcome::kSucceeded;
  }
  lastError_ = deviceErrorMessage(reply);
  failWith(FailureKind::kRefusedByRegister);
  lastFailure_.registerCode = zr24_error_info::normalizeCodeHex(reply.errorCode);
  return AttemptOutcome::kRetry;
}

void CommandRun::takeTransportFailure(FailureKind fallback) {
  const Failure recorded = transport_.lastFailure();
  FailureKind kind = recorded.kind == FailureKind::kNone ? fallback : recorded.kind;
  // The transport refuses a call when it has no link (any more); once a frame of this
  // command has gone out, that is no refusal of the command: the register may have it,
  // and no reply of its own came back.
  if (kind == FailureKind::kRefusedBeforeSending && frameSent_) kind = FailureKind::kNoReply;
  failWith(kind);
  lastFailure_.systemError = recorded.kind == FailureKind::kNone ? 0 : recorded.systemError;
}

void CommandRun::failWith(FailureKind kind) {
  lastFailure_ = Failure{};
  lastFailure_.kind = kind;
  lastFailure_.command = command_;
}

// Replies of earlier silent commands that already wait in the transport are taken before
// the command goes out. A refused silent command ends the command at once: sending it again
// would let the document close without the refused position or payment.
AttemptOutcome CommandRun::collectWaitingReplies() {
  while (transport_.availableReceiveBytes() > 0) {
    std::string frame;
    std::string receiveError;
    transport_.clearFailure();
    if (!receiveFrame(transport_, &frame, &receiveError)) {
      lastError_ = receiveError.empty() ? "Не удалось дочитать ответ ККТ пакетного режима"
                                        : receiveError;
      takeTransportFailure(FailureKind::kNoReply);
      return AttemptOutcome::kRetry;
    }
    logWireFrame(link_, "<---", frame);
    Zr24ReplyFrame reply;
    if (!parseFrame(frame, &reply, &lastError_)) {
      failWith(FailureKind::kNoReply);
      return AttemptOutcome::kRetry;
    }
    if (consumePendingSilentResponse(link_, reply, &lastError_, &lastFailure_) ==
        PendingMatch::kFailed) {
      return AttemptOutcome::kFailNow;
    }
  }
  return AttemptOutcome::kSucceeded;
}

AttemptOutcome CommandRun::awaitOwnReplyWithTimeoutOverride(std::uint8_t packetId,
                                                            Zr24ReplyFrame* reply) {
  if (!options_.noIoTimeout) return awaitOwnReply(packetId, reply);
  // The override covers this reply only; the 0x06 request and the next command must have
  // their time-out back.
  transport_.setIoTimeoutOverrideMs(0);
  const AttemptOutcome outcome = awaitOwnReply(packetId, reply);
  transport_.clearIoTimeoutOverride();
  return outcome;
}

AttemptOutcome CommandRun::awaitOwnReply(std::uint8_t packetId, Zr24ReplyFrame* reply) {
  int strays = 0;
  for (;;) {
    std::string frame;
    std::string receiveError;
    transport_.clearFailure();
    if (!receiveFrame(transport_, &frame, &receiveError)) {
      lastError_ = normalizeProtocolErrorForUser(receiveError);
      // The transport's retry signal: the link was lost and re-opened under the command.
      takeTransportFailure(zr24_transport::isTransportRetryCommandError(receiveError)
                               ? FailureKind::kLinkLost
                               : FailureKind::kNoReply);
      return AttemptOutcome::kRetry;
    }
    logWireFrame(link_, "<---", frame);
    std::string parseError;
    if (!parseFrame(frame, reply, &parseError)) {
      if (++strays >= kMaxStrayFrames) {
        lastError_ = parseError;
        failWith(FailureKind::kNoReply);
        return AttemptOutcome::kRetry;
      }
      continue;
    }
    if (reply->packetId == packetId && reply->commandEcho == commandHex_) {
      return AttemptOutcome::kSucceeded;
    }
    switch (consumePendingSilentResponse(link_, *reply, &lastError_, &lastFailure_)) {
      case PendingMatch::kSucceeded:
        continue;
      case PendingMatch::kFailed:
        return AttemptOutcome::kFailNow;
      case PendingMatch::kForeign:
        break;
    }
    if (++strays >= kMaxStrayFrames) {
      lastError_ = reply->packetId == packetId ? "ZR24 response command mismatch"
                                               : "ZR24 response packetId mismatch";
      failWith(FailureKind::kNoReply);
      return AttemptOutcome::kRetry;
    }
  }
}

std::string CommandRun::deviceErrorMessage(const Zr24ReplyFrame& reply) const {
  const std::string code = zr24_error_info::normalizeCodeHex(reply.errorCode);
  std::string info;
  // The 0x06 request itself never asks again: a register that refuses it with 01 or 03
  // would otherwise be asked without end.
  if (command_ != kCmdAdditionalInfo && zr24_error_info::requiresAdditionalInfo(code)) {
    std::string infoData;
    std::string infoError;
    if (protocol_.executeCommand(transport_, kCmdAdditionalInfo, {"1"}, &infoData, &infoError,
                                 Zr24ExecOptions{true, false, 1})) {
      info = extractHumanReadableAdditionalInfo(infoData);
    }
  }
  std::string message =
      std::string(kDeviceErrorPrefix) + code + ": " + zr24_error_info::description(code);
  if (info.empty() && !reply.data.empty()) info = extractHumanReadableAdditionalInfo(reply.data);
  if (!info.empty()) message += std::string(kAdditionalInfoPrefix) + info;
  return message;
}

std::string forbiddenFieldMessage(std::uint8_t command, std::size_t fieldIndex,
                                  std::uint8_t byte) {
  return "Поле " + std::to_string(fieldIndex + 1) + " команды " +
         commandCodeToHexString(command) + " содержит недопустимый байт 0x" +
         byteToAsciiHex(byte) + "; команда не отправлена";
}

}  // namespace

bool Zr24Protocol::executeCommand(zr24_transport::ITransport& transport, std::uint8_t command,
                                  const std::vector<std::string>& fields,
                                  std::string* responseData, std::string* error,
                                  Zr24ExecOptions options) const {
  // A field holding a frame byte would shift every later field or end the frame early; such
  // a command is refused before it takes a packet id.
  transport.clearFailure();
  std::size_t fieldIndex = 0;
  std::uint8_t forbidden = 0;
  if (findForbiddenFieldByte(fields, &fieldIndex, &forbidden)) {
    return commands::refuseBeforeSending(
        transport, error, forbiddenFieldMessage(command, fieldIndex, forbidden), command);
  }

  const int total = options.attempts < 1 ? 1 : options.attempts;
  const std::string commandText = commandCodeToHexString(command);
  const bool logRetries = total > 1;
  if (logRetries) {
    logRetry(LogLevel::kTrace, "RETRY_PLAN",
             "command=" + commandText + " totalAttempts=" + std::to_string(total));
  }
  CommandRun run(*this, transport, command, fields, options);
  int attempt = 1;
  for (;; ++attempt) {
    if (logRetries) {
      logRetry(LogLevel::kTrace, "RETRY_ATTEMPT",
               "command=" + commandText + " attempt=" + std::to_string(attempt) + "/" +
                   std::to_string(total));
    }
    const AttemptOutcome outcome = run.attempt(responseData);
    if (outcome == AttemptOutcome::kSucceeded) {
      if (logRetries) {
        logRetry(LogLevel::kDebug, "RETRY_RESULT",
                 "command=" + commandText + " successAttempt=" + std::to_string(attempt) +
                     " retriesUsed=" + std::to_string(attempt - 1));
      }
      transport.clearFailure();
      return true;
    }
    if (outcome == AttemptOutcome::kFailNow || attempt >= total) break;
  }
  const std::string message = normalizeProtocolErrorForUser(run.lastError());
  setError(error, message);
  Failure failure = run.lastFailure();
  if (failure.kind == FailureKind::kNone) failure.kind = FailureKind::kNoReply;
  if (failure.command < 0) failure.command = command;
  failure.detail = message;
  transport.recordFailure(std::move(failure));
  if (logRetries) {
    logRetry(LogLevel::kDebug, "RETRY_RESULT",
             "command=" + commandText + " success=false retriesUsed=" +
                 std::to_string(attempt - 1));
  }
  return false;
}

Zr24LinkState& linkStateOf(zr24_transport::ITransport& transport) {
  return static_cast<Zr24LinkState&>(transport.linkState(&makeLinkState));
}

void resetPacketIdSequence(zr24_transport::ITransport& transport) {
  Zr24LinkState& link = linkStateOf(transport);
  std::lock_guard<std::mutex> lock(link.mutex);
  link.packetIdCounter = kFirstPacketId;
  link.pendingSilentResponses.clear();
}

std::size_t pendingSilentResponseCount(zr24_transport::ITransport& transport) {
  Zr24LinkState& link = linkStateOf(transport);
  std::lock_guard<std::mutex> lock(link.mutex);
  return link.pendingSilentResponses.size();
}

void dropPendingSilentResponses(zr24_transport::ITransport& transport) {
  clearPendingSilentResponses(linkStateOf(transport));
}

std::string normalizeProtocolErrorForUser(const std::string& text) {
  if (zr24_transport::isTransportRetryCommandError(text)) {
    return "ККТ не ответила в отведённое время. Проверьте TCP-подключение и доступность "
           "устройства.";
  }
  if (text == "ZR24 response packetId mismatch" || text == "ZR24 response command mismatch") {
    return "Получен неожиданный ответ ККТ при подключении. Повторите ConnectEquipment.";
  }
  return text;
}

std::string commandCodeToHexString(std::uint8_t command) { return "0x" + byteToAsciiHex(command); }

}  // namespace zr24_protocol
