// The one door from the add-in facade into the driver core: an operation's descriptor and its
// internal request document in, the output text or a failure with its layer, code and text
// out. Every failure is written to the log here, once. Keeps nothing but the core pointer;
// runs on the caller's thread and, like the core, expects one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "driver/device_session.h"
#include "transport/transport_failure.h"

namespace zr24_driver {

class DriverCore;

struct OperationDescriptor {
  OperationCode operationCode;
  std::string_view name;  // the 1C method's name, also the function of the failure log line
};

namespace operations {

inline constexpr OperationDescriptor kEquipmentParameters{OperationCode::kEquipmentParameters,
                                                          "EquipmentParameters"};
inline constexpr OperationDescriptor kConnectEquipment{OperationCode::kConnectEquipment,
                                                       "ConnectEquipment"};
inline constexpr OperationDescriptor kEquipmentTest{OperationCode::kEquipmentTest,
                                                    "EquipmentTest"};
inline constexpr OperationDescriptor kGetDataKkt{OperationCode::kGetDataKkt, "GetDataKKT"};
inline constexpr OperationDescriptor kDisconnectEquipment{OperationCode::kDisconnectEquipment,
                                                          "DisconnectEquipment"};
inline constexpr OperationDescriptor kEquipmentAutoSetup{OperationCode::kEquipmentAutoSetup,
                                                         "EquipmentAutoSetup"};
inline constexpr OperationDescriptor kOpenShift{OperationCode::kOpenShift, "OpenShift"};
inline constexpr OperationDescriptor kCloseShift{OperationCode::kCloseShift, "CloseShift"};
inline constexpr OperationDescriptor kCashInOutcome{OperationCode::kCashInOutcome,
                                                    "CashInOutcome"};
inline constexpr OperationDescriptor kPrintTextDocument{OperationCode::kPrintTextDocument,
                                                        "PrintTextDocument"};
inline constexpr OperationDescriptor kProcessCheck{OperationCode::kProcessCheck, "ProcessCheck"};
inline constexpr OperationDescriptor kProcessCorrectionCheck{
    OperationCode::kProcessCorrectionCheck, "ProcessCorrectionCheck"};
inline constexpr OperationDescriptor kOpenSessionRegistrationKm{
    OperationCode::kOpenSessionRegistrationKm, "OpenSessionRegistrationKM"};
inline constexpr OperationDescriptor kRequestKm{OperationCode::kRequestKm, "RequestKM"};
inline constexpr OperationDescriptor kGetProcessingKmResult{OperationCode::kGetProcessingKmResult,
                                                            "GetProcessingKMResult"};
inline constexpr OperationDescriptor kConfirmKm{OperationCode::kConfirmKm, "ConfirmKM"};
inline constexpr OperationDescriptor kCloseSessionRegistrationKm{
    OperationCode::kCloseSessionRegistrationKm, "CloseSessionRegistrationKM"};
inline constexpr OperationDescriptor kGetCurrentStatus{OperationCode::kGetCurrentStatus,
                                                       "GetCurrentStatus"};
inline constexpr OperationDescriptor kOpenCashDrawer{OperationCode::kOpenCashDrawer,
                                                     "OpenCashDrawer"};
inline constexpr OperationDescriptor kGetLineLength{OperationCode::kGetLineLength,
                                                    "GetLineLength"};
inline constexpr OperationDescriptor kPrintXReport{OperationCode::kPrintXReport, "PrintXReport"};
inline constexpr OperationDescriptor kPrintCheckCopy{OperationCode::kPrintCheckCopy,
                                                     "PrintCheckCopy"};
inline constexpr OperationDescriptor kOperationFn{OperationCode::kOperationFn, "OperationFN"};
inline constexpr OperationDescriptor kReportCurrentStatusOfSettlements{
    OperationCode::kReportCurrentStatusOfSettlements, "ReportCurrentStatusOfSettlements"};

}  // namespace operations

// Where a failed operation failed; the facade words the last error by it.
enum class OperationErrorLayer : int {
  kNone = 0,      // success
  kContract = 1,  // the request document was refused by its reader
  kCore = 2,      // a core operation failed, or the operation code is unknown
  kHandler = 3,   // the dispatcher itself: no core, or operation code 0
};

struct OperationExecutionResult {
  bool ok = false;
  OperationErrorLayer layer = OperationErrorLayer::kNone;
  std::int32_t code = 0;
  std::string message;  // the full text of the failing layer
  std::string output;   // the output document or value text; empty on failure
  std::int32_t aux = -1;  // the request status after a successful GetProcessingKMResult
  // What the core's failure was, where a device command failed (kOutcomeUnknown: the register
  // may have carried out what it was asked).
  zr24_transport::FailureKind failureKind = zr24_transport::FailureKind::kNone;

  static OperationExecutionResult success(std::string output) {
    return {true, OperationErrorLayer::kNone, 0, {}, std::move(output), -1,
            zr24_transport::FailureKind::kNone};
  }
  static OperationExecutionResult failure(OperationErrorLayer layer, int code,
                                          std::string message) {
    return {false, layer, code, std::move(message), {}, -1, zr24_transport::FailureKind::kNone};
  }
};

// The failure texts of the dispatcher itself.
constexpr int kErrorHandlerNotInitialized = 3098;  // "Operation handler is not initialized"
constexpr int kErrorNotSupportedByHandler = 3099;  // "Operation is not supported by handler"
constexpr int kErrorOperationNotSupported = 3100;  // "Operation is not supported"

// The localisation pattern that operation code 2 answers with.
inline constexpr std::string_view kLocalizationPattern =
    "<Localization><String id=\"driver.description\" value=\"ZR24 driver\"/></Localization>";

// The failure log keeps at most this many bytes of a failure text.
constexpr std::size_t kLoggedMessageLimit = 5000;

class OperationHandler {
 public:
  // Not owned; may be null, and then every call fails with 3098.
  explicit OperationHandler(DriverCore* core) : core_(core) {}

  // Reads the request with the operation's reader, runs the core step and writes the output.
  // Catches nothing: exceptions of readers, writers, the core or the port scan propagate.
  OperationExecutionResult execute(const OperationDescriptor& descriptor,
                                   std::string_view request) const;

 private:
  OperationExecutionResult dispatch(OperationCode code, std::string_view request) const;

  DriverCore* core_;
};

// The log text of a failure: the first kLoggedMessageLimit bytes and "...(truncated)" when
// it is longer.
std::string failureLogMessage(int code, std::string_view message);

}  // namespace zr24_driver
