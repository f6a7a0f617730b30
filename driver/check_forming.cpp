// The check-forming sequence: open, requisites, positions (check_positions.cpp), payments,
// the packet-mode barrier and the close, with the guard that cancels an unfinished document.
#include "driver/check_forming.h"

#include <exception>
#include <utility>
#include <vector>

#include "driver/document_forming.h"
#include "driver/register_reads.h"
#include "driver/send_once.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_packet_mode.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdCancelDocument;
using zr24_protocol::kCmdCashAmount;
using zr24_protocol::kCmdCloseDocument;
using zr24_protocol::kCmdFiscalPosition;
using zr24_protocol::kCmdOfdRequisite;
using zr24_protocol::kCmdPayment;
using zr24_protocol::kCmdWriteSettingsCell;

using zr24_contracts::dto::CheckPackageDto;
using zr24_contracts::dto::CheckParametersDto;
using zr24_contracts::dto::ProcessCheckResponseDto;
using zr24_transport::FailureKind;

// This is the fallback inspection-site text, used wherever the session's fnsUrl is empty.
constexpr std::string_view kTaxSiteAddress = "www.nalog.gov.ru";
constexpr std::string_view kCheckFormedText = "CHECK_FORMED";
constexpr std::string_view kMissingCorrectionDateText = "В CorrectionData обязательно поле Date";
constexpr std::string_view kMissingCorrectionNumberText =
    "В CorrectionData поле Number обязательно для Type=1 (по предписанию)";
constexpr std::string_view kUnreportedSilentText =
    "ККТ не подтвердила все команды пакетного режима; чек аннулирован";
constexpr std::string_view kOpenUnansweredText =
    ". Документ открыть не удалось: ККТ не ответила на команду открытия";
constexpr std::string_view kOpenStatusUnreadText =
    ". Состояние ККТ прочитать не удалось: документ может оставаться открытым, он будет "
    "аннулирован при следующей операции";
constexpr std::string_view kOpenLostText =
    ". Документ открыть не удалось; ККТ не ответила, отправлена команда аннулирования (0x32)";

// A retryCount of zero or below still means one attempt.
int attemptsOf(const DeviceSession& session) {
  return session.retryCount > 0 ? session.retryCount : 1;
}

// 1 << count (count modulo 32) as its decimal text; 31 gives the negative number.
std::string agentBitText(int count) {
  // For example, agentType 3 gives 8, which becomes the requisite value "#8" for tag 1057.
  const std::uint32_t value = std::uint32_t{1} << (static_cast<std::uint32_t>(count) & 31U);
  return std::to_string(static_cast<std::int32_t>(value));
}

// Packet mode needs a sale check and the session flag. Under FFD 1.2 it also needs none of the
// fields that would give a requisite row in checkRequisites. Under earlier FFD it needs no
// additional attribute, no agent type and no agent or vendor data. With neither FFD flag, the
// session flag alone decides.
bool packetModeAllowed(const CheckFormingContext& context) {
  if (context.request.isCorrection) return false;
  const CheckParametersDto& p = context.request.checkPackage.parameters;
  if (!context.session.usePacketMode) return false;
  if (context.ffd.fnFfd12) {
    return p.industryAttribute.identifierFoiv.empty() &&
           p.operationalAttribute.operationId.empty() &&
           p.operationalAttribute.operationData.empty() &&
           p.operationalAttribute.dateTime.empty() && p.additionalAttribute.empty();
  }
  if (context.ffd.fnFfdPre12) {
    return p.additionalAttribute.empty() && p.agentType < 0 && !hasAgentDataContent(p.agentData) &&
           !hasVendorDataContent(p.vendorData);
  }
  return true;
}

// Read back after an open without a reply: is a document open now? A status that cannot be
// read leaves the document to the next status resolution, which cancels it.
CommandOutcome openDocumentShown(CheckFormingContext& context) {
  const std::optional<StatusFlags> status =
      readStatusFlags(*context.protocol, *context.transport, attemptsOf(context.session));
  if (!status) {
    context.registry->setDocumentAbandoned(context.deviceId, true);
    return CommandOutcome::kUnknown;
  }
  // kDone here means the register shows a document open, which is the open taking effect.
  return documentOpen(status->document) ? CommandOutcome::kDone : CommandOutcome::kNotDone;
}

// The open failed. A refusal left nothing open. When the register did not answer, the
// document may be open all the same, and only a document that is open is cancelled (once).
std::string openFailed(CheckFormingContext& context, const SettledCommand& open) {
  const std::string& error = open.error;
  // A refusal by the register returns its error alone; nothing was opened, so nothing is
  // cancelled.
  if (open.failure.refusedByRegister()) return error;
  switch (open.outcome) {
    case CommandOutcome::kNotDone:
      return error + std::string(kOpenUnansweredText);
    case CommandOutcome::kUnknown:
      return error + std::string(kOpenUnansweredText) + std::string(kOpenStatusUnreadText);
    // kDone means an unanswered open did leave a document open, so it falls through to the one
    // cancel below.
    case CommandOutcome::kDone:
      break;
  }
  std::string ignored;
  // If the cancel also fails, the device is marked abandoned so that the next status resolution
  // cancels the document instead of closing it.
  if (!context.protocol->cancelDocument(*context.transport, &ignored,
                                        attemptsOf(context.session))) {
    context.registry->setDocumentAbandoned(context.deviceId, true);
    return error + std::string(kOpenLostText) + std::string(kDocumentMayBeOpenText);
  }
  return error + std::string(kOpenLostText);
}

bool openCheck(CheckFormingContext& context, bool packetMode, std::string* error,
               FailureKind* kind) {
  const CheckParametersDto& p = context.request.checkPackage.parameters;
  const zr24_protocol::Zr24ExecOptions once{true, false, 1};
  // A correction check with neither FFD flag takes the sale branch below, with the sale document
  // mask.
  const bool correctionForm =
      context.request.isCorrection && (context.ffd.fnFfd12 || context.ffd.fnFfdPre12);
  SendCommand send;
  if (correctionForm) {
    BuildOpenCorrectionCheckExResult built = buildOpenCorrectionCheckExRequest(
        context.ffd.fnFfd12 ? CorrectionOpenExMode::kFfd12 : CorrectionOpenExMode::kFfdPre12,
        context.request.checkPackage);
    if (!built.ok) {
      *error = built.error;
      return false;
    }
    // The request is moved into the lambda, and `context` is captured by reference; both are used
    // only inside sendOnceThenSettle, within this call.
    send = [&context, once, request = std::move(built.request)](std::string* sendError) {
      return context.protocol->openCorrectionCheckEx(*context.transport, request, sendError,
                                                     once);
    };
  } else {
    zr24_protocol::OpenDocumentExRequest open;
    open.documentType =
        buildSaleDocumentTypeMask(p.operationType, context.request.electronically, packetMode);
    open.number2 = 1;
    open.operatorName = formatOperatorName(p.cashierName, p.cashierInn);
    open.number4 = 0;
    open.taxationSystem = p.taxationSystem;
    // The check's own sale address wins. An empty one falls back to the address read from the
    // register into the session.
    open.saleAddress = !p.saleAddress.empty() ? p.saleAddress : context.session.kktInfo.saleAddress;
    send = [&context, once, open = std::move(open)](std::string* sendError) {
      return context.protocol->openDocumentEx(*context.transport, open, sendError, once);
    };
  }
  const SettledCommand opened = sendOnceThenSettle(
      *context.transport, send, [&context] { return openDocumentShown(context); });
  // `kind` is written only on failure; a successful open leaves the caller's value as it was.
  if (opened.answered) return true;
  *error = openFailed(context, opened);
  *kind = opened.failure.kind;
  return false;
}

// One OFD requisite to print: `attributes` goes out as the request's number2 and `value` as its
// text.
struct RequisiteRow {
  int tag;
  int attributes;
  std::string value;
};

// Rows come out in a fixed order, and each is added only when its source field is filled. The four
// industry rows are all sent or none, keyed on identifierFoiv alone. With neither FFD flag the
// list is empty.
std::vector<RequisiteRow> checkRequisites(const CheckFormingContext& context) {
  const CheckParametersDto& p = context.request.checkPackage.parameters;
  std::vector<RequisiteRow> rows;
  auto add = [&rows](int tag, int attributes, const std::string& value, bool when) {
    if (when) rows.push_back({tag, attributes, value});
  };
  if (context.ffd.fnFfd12) {
    const bool industry = !p.industryAttribute.identifierFoiv.empty();
    add(1262, 0, p.industryAttribute.identifierFoiv, industry);
    add(1263, 0, industryDateToZr24(p.industryAttribute.documentDate), industry);
    add(1264, 0, p.industryAttribute.documentNumber, industry);
    add(1265, 0, p.industryAttribute.attributeValue, industry);
    const zr24_contracts::dto::OperationalAttributeDto& op = p.operationalAttribute;
    add(1273, 0, operationalDateTimeToZr24(op.dateTime), !op.dateTime.empty());
    // The operation id is sent with "#" in front and attributes 0x40, the same form as the agent
    // row below.
    add(1271, 0x40, "#" + op.operationId, !op.operationId.empty());
    add(1272, 0, op.operationData, !op.operationData.empty());
    add(1192, 0, p.additionalAttribute, !p.additionalAttribute.empty());
  } else if (context.ffd.fnFfdPre12) {
    add(1192, 0, p.additionalAttribute, !p.additionalAttribute.empty());
    // A negative agentType means no agent row is sent.
    if (p.agentType >= 0) add(1057, 0x40, "#" + agentBitText(p.agentType), true);
    const zr24_contracts::dto::AgentDataDto& a = p.agentData;
    add(1044, 0, a.agentOperation, !a.agentOperation.empty());
    add(1073, 0, a.agentPhone, !a.agentPhone.empty());
    add(1074, 0, a.paymentProcessorPhone, !a.paymentProcessorPhone.empty());
    add(1075, 0, a.acquirerOperatorPhone, !a.acquirerOperatorPhone.empty());
    add(1026, 0, a.acquirerOperatorName, !a.acquirerOperatorName.empty());
    add(1005, 0, a.acquirerOperatorAddress, !a.acquirerOperatorAddress.empty());
    add(1016, 0, a.acquirerOperatorInn, !a.acquirerOperatorInn.empty());
    add(1171, 0, p.vendorData.vendorPhone, !p.vendorData.vendorPhone.empty());
  }
  return rows;
}

bool sendRequisites(CheckFormingContext& context, std::string* error) {
  // Rows go one by one and stop at the first failure, with `error` filled by the protocol call.
  for (const RequisiteRow& row : checkRequisites(context)) {
    zr24_protocol::OfdRequisiteRequest request;
    request.tag = row.tag;
    request.number2 = row.attributes;
    request.value = row.value;
    if (!context.protocol->printOfdRequisite(*context.transport, request, error,
                                             documentCommandOptions(context, kCmdOfdRequisite))) {
      return false;
    }
  }
  return true;
}

bool sendPayment(CheckFormingContext& context, zr24_protocol::PaymentRequest payment,
                 std::string* error) {
  return context.protocol->registerPayment(*context.transport, payment, error,
                                           documentCommandOptions(context, kCmdPayment));
}

bool sendSimplePayment(CheckFormingContext& context, int kind, double amount,
                       std::string* error) {
  // A zero or negative amount sends nothing and counts as success, so unused payment kinds are
  // simply skipped.
  if (amount <= 0.0) return true;
  zr24_protocol::PaymentRequest payment;
  payment.paymentKind = kind;
  payment.amount = amount;
  return sendPayment(context, payment, error);
}

bool sendPayments(CheckFormingContext& context, std::string* error) {
  const CheckPackageDto& package = context.request.checkPackage;
  // The order is fixed: barter, postpayment, prepayment, then electronic, and cash always last.
  // For example, with cash 100 and everything else 0, only the kind 0 payment goes out.
  if (!sendSimplePayment(context, 15, package.barter, error) ||
      !sendSimplePayment(context, 14, package.postPayment, error) ||
      !sendSimplePayment(context, 13, package.prePayment, error)) {
    return false;
  }
  if (package.electronicPaymentInfo.empty()) {
    if (!sendSimplePayment(context, 1, package.electronicPayment, error)) return false;
  } else {
    for (const zr24_contracts::dto::ElectronicPaymentInfoDto& entry :
         package.electronicPaymentInfo) {
      zr24_protocol::PaymentRequest payment;
      payment.paymentKind = 1;
      // Only a single entry may stand for the whole electronic total; several entries
      // without amounts were refused before the open.
      payment.amount = entry.amount > 0.0 ? entry.amount : package.electronicPayment;
      payment.paymentMethod = entry.paymentMethod;
      payment.identifiers = entry.identifiers;
      payment.additionalInformation = entry.additionalInformation;
      if (!sendPayment(context, payment, error)) return false;
    }
  }
  return sendSimplePayment(context, 0, package.cash, error);
}

// In packet mode every silent reply must be in before the close: one awaited status read,
// tried once, meets them all. A refusal among them, or a reply that never came, ends the
// check here; the close is not sent.
bool packetBarrier(CheckFormingContext& context, std::string* error) {
  if (!readStatusFlags(*context.protocol, *context.transport, 1, error)) return false;
  // The status read succeeded, yet a silent reply the read should have collected is still counted
  // as pending.
  if (zr24_protocol::pendingSilentResponseCount(*context.transport) != 0) {
    *error = std::string(kUnreportedSilentText);
    return false;
  }
  return true;
}

// The output of a check whose close reply was lost and which the register shows registered:
// its fiscal document number, and the shift number and the check's number in the shift read
// back from the fiscal storage's shift information. The date, time and fiscal sign of a past
// document cannot be read back: they stay empty, and so do the shift fields when the read
// fails.
zr24_contracts::dto::DocumentOutputParametersDto settledCloseOutput(
    const CheckFormingContext& context, int fnDocumentNumber) {
  zr24_contracts::dto::DocumentOutputParametersDto output;
  output.checkNumber = fnDocumentNumber;
  output.addressSiteInspections = std::string(
      !context.session.kktInfo.fnsUrl.empty() ? std::string_view(context.session.kktInfo.fnsUrl)
                                              : kTaxSiteAddress);
  const std::optional<FsShiftInfo> shift =
      readFsShiftInfo(*context.protocol, *context.transport, attemptsOf(context.session));
  if (!shift) return output;
  if (shift->number) output.shiftNumber = *shift->number;
  if (shift->checks) output.shiftClosingCheckNumber = *shift->checks;
  return output;
}

// Read back after a close without a reply: the register's status and the fiscal storage's
// document number tell whether the check was registered; a document still open is left to
// the scope.
CommandOutcome settleLostClose(CheckFormingContext& context, PacketDocumentScope& scope,
                               std::optional<int>* numberAfter) {
  const std::optional<StatusFlags> status =
      readStatusFlags(*context.protocol, *context.transport, attemptsOf(context.session));
  if (!status) {
    scope.abandon();
    return CommandOutcome::kUnknown;
  }
  // Still open: the scope cancels.
  if (documentOpen(status->document)) return CommandOutcome::kNotDone;
  scope.settled();
  // Without a document number read before the open there is nothing to compare, so a closed
  // register still gives kUnknown.
  if (!context.documentNumberBefore) return CommandOutcome::kUnknown;
  *numberAfter =
      readFsLastDocument(*context.protocol, *context.transport, attemptsOf(context.session));
  if (!*numberAfter) return CommandOutcome::kUnknown;
  // For example, a number of 41 before and 42 after means the check was registered (kDone); 41
  // after means it was not.
  return **numberAfter > *context.documentNumberBefore ? CommandOutcome::kDone
                                                       : CommandOutcome::kNotDone;
}

void leavePacketMode(CheckFormingContext& context, bool packetMode) {
  // Both the registry and the session copy are cleared. This runs before the close options are
  // resolved, so the close is resolved with packet mode off, and it also runs on every failure
  // path.
  if (!packetMode) return;
  context.registry->setPacketModeActive(context.deviceId, false);
  context.session.packetModeActive = false;
}

// Steps 5 to 9 once the document is open.
bool formOpenDocument(CheckFormingContext& context, PacketDocumentScope& scope, bool packetMode,
                      CheckFormingResult* result) {
  ProcessCheckResponseDto* response = &result->response;
  std::string error;
  // Requisites, positions, payments and the barrier run in order, and each runs only while
  // everything before it succeeded. `error` holds the first failure.
  bool sent = sendRequisites(context, &error);
  for (std::size_t i = 0; sent && i < context.request.checkPackage.positions.size(); ++i) {
    sent = sendCheckPosition(context, context.request.checkPackage.positions[i], &error);
  }
  sent = sent && sendPayments(context, &error);
  if (sent && packetMode) sent = packetBarrier(context, &error);
  leavePacketMode(context, packetMode);
  if (!sent) {
    scope.fail();
    response->message = error;
    // The failure kind is taken from the transport's last failure, not from the failed step
    // itself.
    result->failureKind = context.transport->lastFailure().kind;
    return false;
  }

  const CheckParametersDto& p = context.request.checkPackage.parameters;
  const zr24_protocol::CloseDocumentExRequest closeRequest = buildCloseDocumentRequest(
      p, context.request.electronically, context.ffd, context.session);
  const zr24_protocol::Zr24ExecOptions closeOptions =
      documentCommandOptions(context, kCmdCloseDocument);
  zr24_protocol::CloseDocumentExResponse reply;
  std::optional<int> numberAfter;
  const SettledCommand close = sendOnceThenSettle(
      *context.transport,
      [&](std::string* sendError) {
        return context.protocol->closeDocumentEx(*context.transport, closeRequest, &reply,
                                                 sendError, closeOptions);
      },
      [&] { return settleLostClose(context, scope, &numberAfter); });
  // An answered close is final: the output comes straight from the reply.
  if (close.answered) {
    scope.commit();
    response->output = mapCloseResponseToOutput(reply, context.session.kktInfo.fnsUrl);
    return true;
  }
  scope.fail();
  switch (close.outcome) {
    case CommandOutcome::kDone:
      scope.commit();
      // Only kDone gets here with `numberAfter` filled, because settleLostClose sets it before it
      // can return kDone.
      response->output = settledCloseOutput(context, *numberAfter);
      return true;
    case CommandOutcome::kNotDone:
      response->message = close.error;
      result->failureKind = close.failure.kind;
      return false;
    case CommandOutcome::kUnknown:
      break;
  }
  // Whether the check was registered is unknown. Marking the device abandoned makes the next
  // status resolution cancel rather than close, and kOutcomeUnknown tells the caller not to treat
  // this as a plain failure.
  context.registry->setDocumentAbandoned(context.deviceId, true);
  response->message = close.error + std::string(kCheckMayBeRegisteredText);
  result->failureKind = FailureKind::kOutcomeUnknown;
  return false;
}

}  // namespace

// `ffd` is derived from the session passed in, and the transport, protocol and registry are
// pointers the context does not own.
CheckFormingContext::CheckFormingContext(std::string deviceIdIn,
                                         zr24_contracts::dto::ProcessCheckRequestDto requestIn,
                                         DeviceSession sessionIn,
                                         zr24_transport::ITransport* transportIn,
                                         const zr24_protocol::Zr24Protocol* protocolIn,
                                         DeviceRegistry* registryIn)
    : deviceId(std::move(deviceIdIn)),
      request(std::move(requestIn)),
      ffd(FfdCapability::fromSession(sessionIn)),
      session(std::move(sessionIn)),
      transport(transportIn),
      protocol(protocolIn),
      registry(registryIn) {}

PacketDocumentScope::PacketDocumentScope(CheckFormingContext& context, bool packetMode)
    : context_(context), packetMode_(packetMode) {}

// finish runs only once, so after an explicit finish this call does nothing.
PacketDocumentScope::~PacketDocumentScope() {
  try {
    finish();
  } catch (...) {
    // A destructor may run while an exception travels; nothing may leave it.
  }
}

bool PacketDocumentScope::finish() {
  // Later calls return the first answer without sending anything again.
  if (finished_) return mayBeOpen_;
  finished_ = true;
  try {
    // A committed or settled document is never cancelled. An abandoned one is assumed possibly
    // open without sending a cancel. Otherwise one cancel is sent, and its failure means the
    // document may be open.
    if (!committed_ && !settled_) {
      if (abandoned_) {
        mayBeOpen_ = true;
      } else {
        std::string ignored;
        mayBeOpen_ = !context_.protocol->cancelDocument(*context_.transport, &ignored,
                                                        attemptsOf(context_.session));
      }
      // The document may still be open: the next status resolution must cancel it rather
      // than close (and so register) it.
      if (mayBeOpen_) context_.registry->setDocumentAbandoned(context_.deviceId, true);
    }
    // Pending silent replies belong to a document that was not committed, so they are dropped
    // before the next command could take them in.
    if (!committed_) zr24_protocol::dropPendingSilentResponses(*context_.transport);
  } catch (...) {
    // Any exception inside the cleanup is treated as a document that may still be open, and the
    // registry is told so if it can be.
    mayBeOpen_ = true;
    try {
      context_.registry->setDocumentAbandoned(context_.deviceId, true);
    } catch (...) {
    }
  }
  // Packet mode is cleared whatever happened above, including after an exception.
  if (packetMode_) {
    context_.registry->setPacketModeActive(context_.deviceId, false);
    context_.session.packetModeActive = false;
  }
  return mayBeOpen_;
}

zr24_protocol::Zr24ExecOptions resolveExecOptions(const DeviceSession& session,
                                                  std::uint8_t command) {
  zr24_protocol::Zr24ExecOptions options;
  // Fiscal position and cash amount get a single attempt; other commands get the session's retry
  // count.
  options.attempts =
      (command == kCmdFiscalPosition || command == kCmdCashAmount) ? 1 : attemptsOf(session);
  // Close and cancel always wait for their reply. A close in active packet mode also gets
  // noIoTimeout and one attempt.
  if (command == kCmdCloseDocument || command == kCmdCancelDocument) {
    options.awaitResponse = true;
    if (command == kCmdCloseDocument && session.packetModeActive) {
      options.noIoTimeout = true;
      options.attempts = 1;
    }
    return options;
  }
  // Other commands go silent only while packet mode is active and the command is a packet-mode
  // silent one.
  options.awaitResponse =
      !session.packetModeActive || !zr24_protocol::isPacketModeSilentCommand(command);
  return options;
}

zr24_protocol::Zr24ExecOptions documentCommandOptions(const CheckFormingContext& context,
                                                      std::uint8_t command) {
  zr24_protocol::Zr24ExecOptions options = resolveExecOptions(context.session, command);
  // The options asked for the settings write 0x12 carry the read of the cell (0x11) and its
  // write: both leave the register as one send does when they go twice. Every other command
  // of the open document changes it, so a re-send after a lost reply could add a position or
  // payment twice.
  const bool changesDocument = command != kCmdWriteSettingsCell;
  // In packet mode the read and the write go once as well, as every awaited command of the
  // check does: their waits take in the replies of the silent commands sent before them, and
  // once a reply is lost the check is cancelled rather than formed on.
  if (changesDocument || context.session.packetModeActive) options.attempts = 1;
  return options;
}

zr24_protocol::CloseDocumentExRequest buildCloseDocumentRequest(const CheckParametersDto& check,
                                                                bool electronic,
                                                                const FfdCapability& ffd,
                                                                const DeviceSession& session) {
  zr24_protocol::CloseDocumentExRequest r;
  // Closing mode 5 is used for an electronic check, and 0 otherwise.
  r.closeMode = electronic ? 5 : 0;
  // An e-mail takes precedence over a phone; when both are empty the contact is empty.
  r.customerContact = !check.customerEmail.empty() ? check.customerEmail : check.customerPhone;
  r.operationOnline = check.operationOnline;
  r.saleLocation = !check.saleLocation.empty() ? check.saleLocation : session.kktInfo.saleLocation;
  r.automatNumber =
      !check.automatNumber.empty() ? check.automatNumber : session.kktInfo.automaticNumber;
  r.userAttributeName = check.userAttribute.name;
  r.userAttributeValue = check.userAttribute.value;
  r.customerInfo = check.customerDetail.info;
  r.customerInn = check.customerDetail.inn;
  // The extended customer fields are sent only under FFD 1.2 and stay at their defaults otherwise.
  if (ffd.fnFfd12) {
    r.customerBirthDate = industryDateToZr24(check.customerDetail.dateOfBirth);
    r.customerCitizenship = check.customerDetail.citizenship;
    r.customerDocumentTypeCode = check.customerDetail.documentTypeCode;
    r.customerDocumentData = check.customerDetail.documentData;
    r.customerAddress = check.customerDetail.address;
  }
  return r;
}

zr24_contracts::dto::DocumentOutputParametersDto mapCloseResponseToOutput(
    const zr24_protocol::CloseDocumentExResponse& reply, std::string_view siteAddress) {
  zr24_contracts::dto::DocumentOutputParametersDto output;
  // A check number below 1 falls back to the shift check number; for example, 0 with a shift check
  // number of 7 gives 7.
  output.checkNumber = reply.checkNumber >= 1 ? reply.checkNumber : reply.shiftCheckNumber;
  output.shiftClosingCheckNumber = reply.shiftCheckNumber;
  output.shiftNumber = reply.shiftNumber;
  output.addressSiteInspections =
      std::string(!siteAddress.empty() ? siteAddress : kTaxSiteAddress);
  output.dateTime = zr24DateTimeToIso(reply.date, reply.time);
  output.fiscalSign = reply.fiscalSign;
  return output;
}

CheckFormingResult executeProcessCheck(CheckFormingContext& context) {
  CheckFormingResult result;
  ProcessCheckResponseDto& response = result.response;
  const CheckParametersDto& p = context.request.checkPackage.parameters;
  // The same correction rules the XML reader applies are checked again before anything is sent, so
  // a request built elsewhere cannot open a correction without its Date.
  if (context.request.isCorrection) {
    if (p.correctionData.date.empty()) {
      response.message = std::string(kMissingCorrectionDateText);
      return result;
    }
    if (p.correctionData.type == 1 && p.correctionData.number.empty()) {
      response.message = std::string(kMissingCorrectionNumberText);
      return result;
    }
  }
  const bool packetMode = packetModeAllowed(context);
  std::string error;
  if (!openCheck(context, packetMode, &error, &result.failureKind)) {
    response.message = error;
    return result;
  }
  // The scope exists only once the open has succeeded. Every return after this point, including
  // one by exception, ends in finish, which cancels an uncommitted document.
  PacketDocumentScope scope(context, packetMode);
  // Packet mode is switched on after the open, so the open itself is always awaited.
  if (packetMode) {
    context.registry->setPacketModeActive(context.deviceId, true);
    context.session.packetModeActive = true;
  }
  if (!formOpenDocument(context, scope, packetMode, &result)) {
    // The may-be-open text is added only when finish reports a possibly open document and the
    // message does not already say the outcome is unknown.
    if (scope.finish() && result.failureKind != FailureKind::kOutcomeUnknown) {
      response.message += std::string(kDocumentMayBeOpenText);
    }
    return result;
  }
  // On success the document was committed, so finish cancels nothing and only clears packet mode.
  scope.finish();
  response.ok = true;
  response.message = std::string(kCheckFormedText);
  return result;
}

}  // namespace zr24_driver
