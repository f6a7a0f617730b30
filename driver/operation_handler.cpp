/*
 * Turns one operation request into its result for the facade. execute passes the descriptor's code
 * to dispatch, then logs any failure before returning it. dispatch screens the code first. For
 * each known operation it runs that operation's XML reader through readAndRun and hands the parsed
 * record to the matching DriverCore method. Core results become an OperationExecutionResult
 * through fromCore, fromCoreCheck or coreFailure, which keep the core's code, text and failure
 * kind. A reader's refusal becomes a kContract failure with the reader's own code.
 */
#include "driver/operation_handler.h"


#include "contracts/result_dto.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"
#include "driver/driver_core.h"
#include "driver/operation_result.h"
#include "driver/settings_form.h"
#include "logging/logger.h"

namespace zr24_driver {
namespace {

namespace xml = zr24_contracts::xml;

// Codes above this fail with 3100 before the switch is reached.
constexpr int kHighestOperationCode = 25;
// The pulse OpenCashDrawer gives the drawer.
constexpr int kCashDrawerArgument = 150;

// Used for a reader's refusal and for a request check made by the handler itself; failureKind
// stays kNone.
OperationExecutionResult contractFailure(int code, std::string message) {
  return OperationExecutionResult::failure(OperationErrorLayer::kContract, code,
                                           std::move(message));
}

// A failure of the core with its code, text and kind.
template <typename Result>
OperationExecutionResult coreFailure(Result& result) {
  // Works for any result with code, message and failureKind, such as OperationResult and
  // DataOperationResult. The message is moved out, so the caller's result is left without its
  // text.
  OperationExecutionResult failed = OperationExecutionResult::failure(
      OperationErrorLayer::kCore, result.code, std::move(result.message));
  failed.failureKind = result.failureKind;
  return failed;
}

// On success the output is the core's value string as it is; no writer runs.
OperationExecutionResult fromCore(OperationResult result) {
  if (!result.ok) return coreFailure(result);
  return OperationExecutionResult::success(std::move(result.value));
}

// On success only the output part of the check response is written, as document output parameters.
// A failure keeps its code, text and kind through coreFailure.
OperationExecutionResult fromCoreCheck(
    DataOperationResult<zr24_contracts::dto::ProcessCheckResponseDto> result) {
  if (!result.ok) return coreFailure(result);
  return OperationExecutionResult::success(xml::buildDocumentOutputParameters(result.data.output));
}

// Reads the request and runs `step` on the record; the reader's refusal is a contract error.
template <typename Reader, typename Step>
OperationExecutionResult readAndRun(Reader reader, std::string_view request, Step step) {
  // The reader's result must carry ok, errorCode, errorMessage and value. The step runs only when
  // ok is true, so no core method sees a request that failed to read.
  auto parsed = reader(request);
  if (!parsed.ok) return contractFailure(parsed.errorCode, std::move(parsed.errorMessage));
  return step(std::move(parsed.value));
}

// Successes are silent. A failure becomes one kError line with "OperationHandler" as the component
// and the descriptor's name as the function.
void logFailure(const OperationDescriptor& descriptor, const OperationExecutionResult& result) {
  if (result.ok) return;
  zr24_logging::Logger::instance().log(zr24_logging::LogLevel::kError, "OperationHandler",
                                       descriptor.name,
                                       failureLogMessage(result.code, result.message));
}

}  // namespace

std::string failureLogMessage(int code, std::string_view message) {
  // For code 3005 and a short text the line reads "error code=3005 message=Device session is not
  // found".
  std::string text = "error code=" + std::to_string(code) + " message=";
  // The limit counts bytes. A 5000-byte text is kept whole; a 5001-byte text is cut to 5000 bytes
  // and gets the marker.
  if (message.size() > kLoggedMessageLimit) {
    text.append(message.substr(0, kLoggedMessageLimit));
    text.append("...(truncated)");
  } else {
    text.append(message);
  }
  return text;
}

OperationExecutionResult OperationHandler::execute(const OperationDescriptor& descriptor,
                                                   std::string_view request) const {
  // Logging here rather than inside dispatch writes each failure once, whichever branch produced
  // it.
  OperationExecutionResult result = dispatch(descriptor.operationCode, request);
  logFailure(descriptor, result);
  return result;
}

OperationExecutionResult OperationHandler::dispatch(OperationCode code,
                                                    std::string_view request) const {
  // This check runs before all others, so with no core even code 2 fails with 3098.
  if (core_ == nullptr) {
    return OperationExecutionResult::failure(OperationErrorLayer::kHandler,
                                             kErrorHandlerNotInitialized,
                                             "Operation handler is not initialized");
  }
  const int number = static_cast<int>(code);
  // Code 2 needs neither a request reader nor the core; it answers with the fixed localisation
  // pattern.
  if (number == 2) return OperationExecutionResult::success(std::string(kLocalizationPattern));
  // The checks run in this order: null core gives 3098 (kHandler), 2 gives the pattern, above 25
  // gives 3100 (kCore), 0 gives 3099 (kHandler). Every other code goes to the switch.
  if (number > kHighestOperationCode) {
    return OperationExecutionResult::failure(OperationErrorLayer::kCore,
                                             kErrorOperationNotSupported,
                                             "Operation is not supported");
  }
  if (number == 0) {
    return OperationExecutionResult::failure(OperationErrorLayer::kHandler,
                                             kErrorNotSupportedByHandler,
                                             "Operation is not supported by handler");
  }

  // The lambdas capture this reference. Each lambda runs inside readAndRun before dispatch
  // returns, so the reference is still valid when it is used.
  DriverCore& core = *core_;
  switch (code) {
    case OperationCode::kEquipmentParameters:
      // The record is not used, but the request must be one.
      return readAndRun(xml::parseEquipmentParametersRequest, request, [](const auto&) {
        return OperationExecutionResult::success(buildEquipmentParametersTemplate());
      });
    case OperationCode::kConnectEquipment:
      return readAndRun(xml::parseConnectEquipmentRequest, request, [&core](const auto& record) {
        return fromCore(core.connectEquipment(record));
      });
    case OperationCode::kEquipmentTest:
      return readAndRun(xml::parseEquipmentTestRequest, request, [&core](const auto& record) {
        return fromCore(core.equipmentTest(record));
      });
    case OperationCode::kDisconnectEquipment:
      return readAndRun(xml::parseDisconnectEquipmentRequest, request,
                        [&core](const auto& record) {
                          return fromCore(core.disconnectEquipment(record));
                        });
    case OperationCode::kEquipmentAutoSetup:
      return readAndRun(xml::parseEquipmentAutoSetupRequest, request, [&core](const auto& record) {
        // Only the session's existence is checked. No device command is sent, and a found session
        // always gets the fixed "AUTO_SETUP_OK" success.
        if (!core.getSession(record.deviceId)) {
          return OperationExecutionResult::failure(
              OperationErrorLayer::kCore, kErrorSessionNotFound, kTextSessionNotFound);
        }
        zr24_contracts::dto::EquipmentAutoSetupResponseDto response;
        response.success = true;
        response.message = "AUTO_SETUP_OK";
        return OperationExecutionResult::success(
            xml::buildEquipmentAutoSetupResponse(response, xml::kContractVersion10));
      });
    case OperationCode::kProcessCheck:
      return readAndRun(xml::parseProcessCheckRequestXml, request, [&core](auto&& record) {
        // readAndRun hands over the parsed value by move, so the record can be moved on into
        // processCheck.
        return fromCoreCheck(core.processCheck(std::move(record)));
      });
    case OperationCode::kProcessCorrectionCheck:
      return readAndRun(xml::parseProcessCorrectionCheckRequestXml, request,
                        [&core](auto&& record) {
                          return fromCoreCheck(core.processCorrectionCheck(std::move(record)));
                        });
    case OperationCode::kGetLineLength:
      return readAndRun(xml::parseGetLineLengthRequest, request, [&core](const auto& record) {
        return fromCore(core.getLineLength(record.deviceId));
      });
    case OperationCode::kOperationFn:
      return readAndRun(xml::parseOperationFnRequest, request, [&core](const auto& record) {
        // A bare ParametersFiscal document names no register.
        if (record.deviceId.empty()) {
          return contractFailure(zr24_contracts::kErrorMissingRequired,
                                 "Missing required attribute: deviceId");
        }
        return fromCore(core.operationFn(record));  // success carries no output
      });
    case OperationCode::kCashInOutcome:
      return readAndRun(xml::parseCashInOutcomeRequest, request, [&core](const auto& record) {
        auto result = core.cashInOutcome(record);
        if (!result.ok) return coreFailure(result);
        // The core's success data is dropped; the caller gets empty output.
        return OperationExecutionResult::success({});
      });
    case OperationCode::kOpenCashDrawer:
      return readAndRun(xml::parseOpenCashDrawerRequest, request, [&core](const auto& record) {
        // Only the device id comes from the request; the pulse is always kCashDrawerArgument.
        return fromCore(core.openCashDrawer(record.deviceId, kCashDrawerArgument));
      });
    case OperationCode::kPrintXReport:
      return readAndRun(xml::parsePrintXReportRequest, request, [&core](const auto& record) {
        return fromCore(core.printXReport(record));
      });
    case OperationCode::kPrintCheckCopy:
      return readAndRun(xml::parsePrintCheckCopyRequest, request, [&core](const auto& record) {
        return fromCore(core.printCheckCopy(record));
      });
    case OperationCode::kPrintTextDocument:
      return readAndRun(xml::parsePrintTextDocumentRequest, request, [&core](const auto& record) {
        auto result = core.printTextDocument(record);
        if (!result.ok) return coreFailure(result);
        return OperationExecutionResult::success(
            xml::buildPrintTextDocumentResponse(result.data, xml::kContractVersion10));
      });
    case OperationCode::kGetDataKkt:
      return readAndRun(xml::parseGetDataKktRequest, request, [&core](const auto& record) {
        GetDataKktResult result = core.getDataKkt(record);
        // The failure is rebuilt through OperationResult::failure, so only the code and text pass
        // on; the caller sees failure kind kNone.
        if (!result.ok) return fromCore(OperationResult::failure(result.code, result.message));
        return OperationExecutionResult::success(
            xml::buildTableParametersKktResponse(result.data, xml::kContractVersion10));
      });
    case OperationCode::kOpenSessionRegistrationKm:
      return readAndRun(
          [](std::string_view text) {
            // Both KM session operations share one reader; the root element name passed to it
            // tells them apart.
            return xml::parseKmDeviceRequest(text, "OpenSessionRegistrationKmRequest");
          },
          request,
          [&core](const auto& record) {
            return fromCore(core.openSessionRegistrationKm(record.deviceId));
          });
    case OperationCode::kRequestKm:
      return readAndRun(xml::parseRequestKmRequest, request, [&core](const auto& record) {
        auto result = core.requestKm(record);
        if (!result.ok) return coreFailure(result);
        // The core's data string goes out unchanged as the output.
        return OperationExecutionResult::success(std::move(result.data));
      });
    case OperationCode::kGetProcessingKmResult:
      return readAndRun(xml::parseProcessingKmRequest, request, [&core](const auto& record) {
        GetProcessingKmCoreResult result = core.getProcessingKmResult(record);
        if (!result.ok) {
          // The failure is built directly here, so the core result's failure kind is not carried
          // over.
          return OperationExecutionResult::failure(OperationErrorLayer::kCore, result.code,
                                                   std::move(result.message));
        }
        OperationExecutionResult done =
            OperationExecutionResult::success(std::move(result.resultXml));
        // aux holds the request status only on this success path; in every other result it stays
        // -1.
        done.aux = result.requestStatus;
        return done;
      });
    case OperationCode::kConfirmKm:
      return readAndRun(xml::parseConfirmKmRequest, request, [&core](const auto& record) {
        return fromCore(core.confirmKm(record));
      });
    case OperationCode::kCloseSessionRegistrationKm:
      return readAndRun(
          [](std::string_view text) {
            return xml::parseKmDeviceRequest(text, "CloseSessionRegistrationKmRequest");
          },
          request,
          [&core](const auto& record) {
            return fromCore(core.closeSessionRegistrationKm(record.deviceId));
          });
    case OperationCode::kOpenShift:
      return readAndRun(xml::parseOpenShiftRequest, request, [&core](const auto& record) {
        auto result = core.openShift(record);
        if (!result.ok) return coreFailure(result);
        return OperationExecutionResult::success(
            xml::buildOpenShiftResponse(result.data, xml::kContractVersion10));
      });
    case OperationCode::kCloseShift:
      return readAndRun(xml::parseCloseShiftRequest, request, [&core](const auto& record) {
        auto result = core.closeShift(record);
        if (!result.ok) return coreFailure(result);
        // The core's data becomes the status of a response whose success flag and message are
        // fixed here.
        zr24_contracts::dto::CloseShiftResponseDto response;
        response.success = true;
        response.status = std::move(result.data);
        response.message = "SHIFT_CLOSED";
        return OperationExecutionResult::success(
            xml::buildCloseShiftResponse(response, xml::kContractVersion10));
      });
    case OperationCode::kGetCurrentStatus:
      return readAndRun(xml::parseGetCurrentStatusRequest, request, [&core](const auto& record) {
        auto result = core.getCurrentStatus(record);
        if (!result.ok) return coreFailure(result);
        return OperationExecutionResult::success(
            xml::buildGetCurrentStatusResponse(result.data, xml::kContractVersion10));
      });
    case OperationCode::kReportCurrentStatusOfSettlements:
      return readAndRun(xml::parseReportCurrentStatusRequest, request, [&core](const auto& record) {
        auto result = core.reportCurrentStatus(record);
        if (!result.ok) return coreFailure(result);
        // The response is written with the same writer as GetCurrentStatus.
        return OperationExecutionResult::success(
            xml::buildGetCurrentStatusResponse(result.data, xml::kContractVersion10));
      });
    // Negative codes, and any code up to 25 without a case, end here with the same kCore 3100
    // failure as codes above 25.
    default:
      // Operations not wired into the dispatcher yet.
      return OperationExecutionResult::failure(OperationErrorLayer::kCore,
                                               kErrorOperationNotSupported,
                                               "Operation is not supported");
  }
}

}  // namespace zr24_driver
