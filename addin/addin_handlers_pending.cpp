// Handlers whose own checks and documents are still to be written. Each hands an empty
// request document to the dispatcher under its operation, so the answer 1C reads is the
// dispatcher's own; the methods the dispatcher has no operation for are sent under an
// operation code it does not know. This file is replaced whole by the real handlers.
#include "addin/addin_component.h"
#include "addin/variant_access.h"

namespace zr24_addin {

namespace {

using zr24_driver::OperationCode;
using zr24_driver::OperationDescriptor;
namespace ops = zr24_driver::operations;

constexpr OperationCode kNoOperation = static_cast<OperationCode>(26);

}  // namespace

// Answers every method handled in this file. It picks the operation by exact, case-sensitive
// comparison of `method` with each descriptor's name. With no match the call goes out under
// kNoOperation. The dispatch runs even when `result` is null. The method returns true whatever
// dispatch answered, so the host sees a successful call either way, and the outcome reaches it
// only through the boolean written into `result`.
bool Zr24AddInComponent::answerWithoutDispatcher(tVariant* result, std::string_view method) {
  // 23 descriptors, built once on first use. Handlers whose names match none of these still go to
  // dispatch, under the fallback code set below.
  static const OperationDescriptor descriptors[] = {
      ops::kEquipmentParameters, ops::kConnectEquipment, ops::kEquipmentTest, ops::kGetDataKkt,
      ops::kEquipmentAutoSetup, ops::kOpenShift, ops::kCloseShift, ops::kCashInOutcome,
      ops::kPrintTextDocument, ops::kProcessCheck, ops::kProcessCorrectionCheck,
      ops::kOpenSessionRegistrationKm, ops::kRequestKm, ops::kGetProcessingKmResult,
      ops::kConfirmKm, ops::kCloseSessionRegistrationKm, ops::kGetCurrentStatus,
      ops::kOpenCashDrawer, ops::kGetLineLength, ops::kPrintXReport, ops::kPrintCheckCopy,
      ops::kOperationFn, ops::kReportCurrentStatusOfSettlements};
  // Starts as the fallback code paired with the caller's own name, and stays so unless a listed
  // descriptor's name equals `method`. The loop does not break, so if two descriptors shared a
  // name, the later one in the table would win.
  OperationDescriptor descriptor{kNoOperation, method};
  for (const OperationDescriptor& known : descriptors) {
    if (known.name == method) descriptor = known;
  }
  // The braces give dispatch an empty request document, so no parameter the host passed reaches
  // the dispatcher.
  const bool answer = facade_.dispatch(descriptor, {});
  // A null `result` only drops the answer; the dispatch above has already run.
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

// Each handler below ignores the parameter array and its count. Out-parameters, such as position 0
// of GetDescription in the method table, are left as the host passed them. The string passed must
// match a descriptor name exactly, letter case included.
bool Zr24AddInComponent::callGetDescriptionAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetDescription");
}
bool Zr24AddInComponent::callSetApplicationInformationAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "SetApplicationInformation");
}
bool Zr24AddInComponent::callEquipmentParametersAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "EquipmentParameters");
}
// The table above has no constant named after GetAdditionalActions or DoAdditionalAction. These
// two, like GetDescription and SetApplicationInformation, reach dispatch under the fallback code
// unless some listed descriptor carries the same name.
bool Zr24AddInComponent::callGetAdditionalActionsAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetAdditionalActions");
}
bool Zr24AddInComponent::callDoAdditionalActionAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "DoAdditionalAction");
}
bool Zr24AddInComponent::callEquipmentAutoSetupAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "EquipmentAutoSetup");
}
bool Zr24AddInComponent::callOpenShiftAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "OpenShift");
}
bool Zr24AddInComponent::callCloseShiftAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "CloseShift");
}
bool Zr24AddInComponent::callCashInOutcomeAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "CashInOutcome");
}
bool Zr24AddInComponent::callPrintTextDocumentAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "PrintTextDocument");
}
bool Zr24AddInComponent::callProcessCheckAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "ProcessCheck");
}
bool Zr24AddInComponent::callProcessCorrectionCheckAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "ProcessCorrectionCheck");
}
bool Zr24AddInComponent::callOpenSessionRegistrationKmAsFunc(tVariant* result, tVariant*, long) {
  // Spelled "KM" here while the handler and the constant say "Km". The comparison is exact, so the
  // string must keep the descriptor's own casing.
  return answerWithoutDispatcher(result, "OpenSessionRegistrationKM");
}
bool Zr24AddInComponent::callCloseSessionRegistrationKmAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "CloseSessionRegistrationKM");
}
bool Zr24AddInComponent::callRequestKmAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "RequestKM");
}
bool Zr24AddInComponent::callGetProcessingKmResultAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetProcessingKMResult");
}
bool Zr24AddInComponent::callConfirmKmAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "ConfirmKM");
}
bool Zr24AddInComponent::callGetCurrentStatusAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetCurrentStatus");
}
bool Zr24AddInComponent::callPrintXReportAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "PrintXReport");
}
bool Zr24AddInComponent::callPrintCheckCopyAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "PrintCheckCopy");
}
bool Zr24AddInComponent::callReportCurrentStatusOfSettlementsAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "ReportCurrentStatusOfSettlements");
}
bool Zr24AddInComponent::callOpenCashDrawerAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "OpenCashDrawer");
}
bool Zr24AddInComponent::callGetLineLengthAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetLineLength");
}
bool Zr24AddInComponent::callConnectEquipmentAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "ConnectEquipment");
}
bool Zr24AddInComponent::callEquipmentTestAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "EquipmentTest");
}
bool Zr24AddInComponent::callGetDataKktAsFunc(tVariant* result, tVariant*, long) {
  // "KKT" in capitals, as in the method table's English name. A different casing would send this
  // call under the fallback code.
  return answerWithoutDispatcher(result, "GetDataKKT");
}
bool Zr24AddInComponent::callOperationFnAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "OperationFN");
}

}  // namespace zr24_addin
