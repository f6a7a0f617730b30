// A non-fiscal text document: text lines and barcodes between an open (0x30) and a close
// (0x31), streamed in packet mode when the session uses it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/device_operation.h"
#include "driver/barcode_type.h"
#include "driver/document_forming.h"
#include "driver/driver_core.h"
#include "driver/register_reads.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_packet_mode.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdCloseDocument;
using zr24_protocol::kCmdPrintBarcode;
using zr24_protocol::kCmdPrintTextLine;

using zr24_contracts::dto::PrintTextDocumentRequestDto;
using zr24_contracts::dto::PrintTextDocumentResponseDto;
using TextResult = DataOperationResult<PrintTextDocumentResponseDto>;
using LineType = PrintTextDocumentRequestDto::LineType;
using zr24_transport::FailureKind;

constexpr int kTextDocumentType = 1;
constexpr int kTextLineWidth = 72;
constexpr int kTextLineAttribute = 0;

// The close of a packet-mode document waits for the register to print everything streamed
// to it: at least a minute, or the operation's time-out when that is longer, plus this per
// line sent.
constexpr int kPacketCloseFloorMs = 60000;
constexpr int kPacketClosePerLineMs = 250;
constexpr int kPacketCloseCapMs = 30 * 60 * 1000;

constexpr std::string_view kBadBase64Text = "Invalid base64 barcode payload";
constexpr std::string_view kBadBarcodeTypeText = "Unsupported barcode type: ";
constexpr std::string_view kUnconfirmedLinesText =
    "ККТ не подтвердила все строки документа пакетного режима; документ не закрыт";

// Bytes that frame the protocol's requests and separate their fields.
bool isFrameByte(char ch) { return ch == '\x02' || ch == '\x03' || ch == '\x1C'; }

// A text line's frame bytes become "?"; every CR becomes LF.
std::string printableText(std::string_view data) {
  std::string text(data);
  for (char& ch : text) {
    if (isFrameByte(ch)) ch = '?';
    if (ch == '\r') ch = '\n';
  }
  return text;
}

// The first barcode whose payload decodes to bytes the protocol cannot carry; its text, or
// empty when every barcode can be sent. Payloads that do not decode fail in their turn.
std::string unsendableBarcode(const PrintTextDocumentRequestDto& request) {
  for (std::size_t i = 0; i < request.lines.size(); ++i) {
    const auto& line = request.lines[i];
    if (line.type == LineType::TextString) continue;
    std::string decoded;
    if (!base64Decode(line.data, &decoded)) continue;
    const auto bad = std::find_if(decoded.begin(), decoded.end(), isFrameByte);
    if (bad != decoded.end()) {
      static const char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(*bad);
      return "Штрихкод в строке " + std::to_string(i + 1) +
             " содержит недопустимый байт 0x" + kHex[byte >> 4] + kHex[byte & 0x0F] +
             "; документ не напечатан";
    }
  }
  return {};
}

// The options of one line or closing command, from a fresh copy of the session.
struct CommandOptions {
  zr24_protocol::Zr24ExecOptions exec;
  bool boundedPacketClose = false;  // the packet-mode close: a long, bounded wait
};

CommandOptions optionsFor(DeviceOperation& operation, std::uint8_t command) {
  CommandOptions options;
  if (!operation.refreshSession()) {
    options.exec = zr24_protocol::Zr24ExecOptions{true, false, 1};
    return options;
  }
  const bool packet = operation.session().packetModeActive;
  const int attempts = operation.attempts();
  if (command == kCmdCloseDocument) {
    options.exec = zr24_protocol::Zr24ExecOptions{true, false, packet ? 1 : attempts};
    options.boundedPacketClose = packet;
    return options;
  }
  const bool silent = packet && zr24_protocol::isPacketModeSilentCommand(command);
  options.exec = zr24_protocol::Zr24ExecOptions{!silent, false, attempts};
  return options;
}

// Sets the transport's I/O time-out for one reply and takes it back when it ends.
class IoTimeoutScope {
 public:
  IoTimeoutScope(zr24_transport::ITransport& transport, int timeoutMs) : transport_(transport) {
    transport_.setIoTimeoutOverrideMs(timeoutMs);
  }
  ~IoTimeoutScope() { transport_.clearIoTimeoutOverride(); }
  IoTimeoutScope(const IoTimeoutScope&) = delete;
  IoTimeoutScope& operator=(const IoTimeoutScope&) = delete;

 private:
  zr24_transport::ITransport& transport_;
};

// Runs an action when the scope ends, exceptions included; the action must not throw out.
template <typename Action>
class OnScopeExit {
 public:
  explicit OnScopeExit(Action action) : action_(std::move(action)) {}
  ~OnScopeExit() {
    try {
      action_();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
  OnScopeExit(const OnScopeExit&) = delete;
  OnScopeExit& operator=(const OnScopeExit&) = delete;

 private:
  Action action_;
};

// In packet mode every streamed line must be confirmed before the close: one awaited status
// read, tried once, collects the replies of the lines. A refused line, or one whose reply
// never came (it may have been lost on a link that fell), ends the document here, unclosed:
// the close would print it without the line.
bool streamedLinesConfirmed(const DeviceOperation& operation, std::string* error) {
  if (!readStatusFlags(operation.protocol(), operation.transport(), 1, error)) return false;
  if (zr24_protocol::pendingSilentResponseCount(operation.transport()) != 0) {
    *error = std::string(kUnconfirmedLinesText);
    return false;
  }
  return true;
}

// Whether the document is still open on the register; none when the status cannot be read.
std::optional<bool> documentStillOpen(const DeviceOperation& operation) {
  const std::optional<StatusFlags> status =
      readStatusFlags(operation.protocol(), operation.transport(), operation.attempts());
  if (!status) return std::nullopt;
  return documentOpen(status->document);
}

int packetCloseTimeoutMs(int sessionTimeoutMs, std::uint64_t lines) {
  const std::uint64_t base =
      static_cast<std::uint64_t>(std::max(sessionTimeoutMs, kPacketCloseFloorMs));
  const std::uint64_t total = base + lines * kPacketClosePerLineMs;
  return static_cast<int>(std::min<std::uint64_t>(total, kPacketCloseCapMs));
}

}  // namespace

TextResult DriverCore::printTextDocument(const PrintTextDocumentRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kPrintTextDocument);
  if (!operation.begin()) return operation.failure<TextResult>();
  // Refused before anything is printed, rather than half-way through the document.
  const std::string unsendable = unsendableBarcode(request);
  if (!unsendable.empty()) return operation.commandFailed<TextResult>(unsendable);
  operation.markBusy();
  const DeviceSession& started = operation.session();
  const bool usePacketMode = started.usePacketMode;
  const int sessionTimeoutMs = started.timeoutMs;
  zr24_transport::ITransport& transport = operation.transport();

  ReceiptTapeScope tape(operation);
  std::string error;
  const bool suppress = resolveReceiptTapeSuppressPrint(std::nullopt, started.printDocOnReceiptPaper,
                                                        ReceiptTapePrintContext::kTextDocument);
  if (!tape.apply(suppress, &error)) return operation.commandFailed<TextResult>(error);

  zr24_protocol::OpenDocumentOptions open;
  open.packetMode = usePacketMode;
  if (!protocol_.openDocument(transport, kTextDocumentType, {}, open, &error,
                              zr24_protocol::Zr24ExecOptions{true, false, 1})) {
    const FailureKind kind = transport.lastFailure().kind;
    std::string ignored;
    tape.restore(&ignored);
    return operation.commandFailed<TextResult>(error, kind);
  }
  if (usePacketMode) registry_.setPacketModeActive(request.deviceId, true);
  // Packet mode ends with the document's last command on every way out, and no reply of
  // this document stays owed: a line whose reply never came would otherwise stop every later
  // packet-mode document on this link at its confirmation.
  const OnScopeExit packetModeOff([this, &request, &transport] {
    registry_.setPacketModeActive(request.deviceId, false);
    zr24_protocol::dropPendingSilentResponses(transport);
  });

  // Every failure after the open: what the register already sent is discarded, the bit goes
  // back, packet mode ends. The document stays open for the next status resolution. `kind`
  // is what the failing command met.
  auto failDocument = [&](std::string text, FailureKind kind) {
    std::string ignored;
    transport.drainReceiveBuffer(0, &ignored);
    tape.restore(&ignored);
    registry_.setPacketModeActive(request.deviceId, false);
    return operation.commandFailed<TextResult>(std::move(text), kind);
  };
  // A command of the document failed: its text and its record.
  auto lastCommandFailed = [&] { return failDocument(error, transport.lastFailure().kind); };
  std::uint64_t printed = 0;
  auto printLine = [&](const std::string& text) {
    const CommandOptions options = optionsFor(operation, kCmdPrintTextLine);
    if (!protocol_.printTextLine(transport, text, kTextLineAttribute, &error, options.exec)) {
      return false;
    }
    ++printed;
    return true;
  };

  for (const auto& line : request.lines) {
    if (line.type != LineType::TextString) {
      std::string decoded;
      if (!base64Decode(line.data, &decoded)) {
        return failDocument(std::string(kBadBase64Text), FailureKind::kNone);
      }
      std::string code;
      if (!mapBarcodeTypeToZr24Code(line.barcodeType, &code)) {
        return failDocument(std::string(kBadBarcodeTypeText) + line.barcodeType,
                            FailureKind::kNone);
      }
      const CommandOptions options = optionsFor(operation, kCmdPrintBarcode);
      if (!protocol_.printBarcode(transport, code, decoded, &error, options.exec)) {
        return lastCommandFailed();
      }
      ++printed;
      continue;
    }
    const std::string text = printableText(line.data);
    if (text.empty()) {
      if (!printLine({})) return lastCommandFailed();
      continue;
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      const std::string segment =
          text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (segment.empty()) {
        if (!printLine({})) return lastCommandFailed();
      } else {
        for (const std::string& piece : chunkUtf8ByCp866Width(segment, kTextLineWidth)) {
          if (!printLine(piece)) return lastCommandFailed();
        }
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  const CommandOptions close = optionsFor(operation, kCmdCloseDocument);
  if (close.boundedPacketClose && !streamedLinesConfirmed(operation, &error)) {
    return lastCommandFailed();
  }
  // The close goes once at a time, as often as its attempts allow. A refusal is final. A
  // close whose reply did not come is settled by the status before it goes again: its reply
  // may have been lost after the register printed the document, and every line was confirmed
  // before the close, so a register that shows no open document has printed all of it.
  const auto closeOnce = [&](std::string* sendError) {
    zr24_protocol::Zr24ExecOptions once = close.exec;
    once.attempts = 1;
    if (!close.boundedPacketClose) return protocol_.closeDocument(transport, sendError, once);
    const IoTimeoutScope wait(transport, packetCloseTimeoutMs(sessionTimeoutMs, printed));
    return protocol_.closeDocument(transport, sendError, once);
  };
  const SettledCommand closed = sendOnceThenSettle(
      transport, closeOnce,
      [&operation] {
        const std::optional<bool> open = documentStillOpen(operation);
        if (!open) return CommandOutcome::kUnknown;
        return *open ? CommandOutcome::kNotDone : CommandOutcome::kDone;
      },
      close.exec.attempts);
  if (closed.outcome == CommandOutcome::kUnknown) {
    return failDocument(closed.error, FailureKind::kOutcomeUnknown);
  }
  if (closed.outcome == CommandOutcome::kNotDone) {
    return failDocument(closed.error, closed.failure.kind);
  }

  registry_.setPacketModeActive(request.deviceId, false);
  std::string ignored;
  tape.restore(&ignored);
  PrintTextDocumentResponseDto response;
  response.success = true;
  response.printedLines = printed;
  response.message = "TEXT_DOCUMENT_PRINTED";
  return TextResult::success(std::move(response));
}

}  // namespace zr24_driver
