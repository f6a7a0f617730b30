// Dispatcher seam: the handlers of the methods whose work runs through the driver core's
// dispatcher, or that the next layer of the add-in fills in (driver description, application
// information, additional actions, connecting). Until then each answers as a call whose
// operation failed: the last error holds the dispatcher's answer for a missing core
// (3098 "Operation handler is not initialized"), the return value is false and the call
// itself succeeds. This file is replaced whole when the facade holds the dispatcher.
#include "addin/addin_component.h"
#include "addin/variant_access.h"

namespace zr24_addin {

bool Zr24AddInComponent::answerWithoutDispatcher(tVariant* result, std::string_view method) {
  const bool answer = facade_.answerWithoutDispatcher(method);
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callGetDescriptionAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "GetDescription");
}
bool Zr24AddInComponent::callSetApplicationInformationAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "SetApplicationInformation");
}
bool Zr24AddInComponent::callEquipmentParametersAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "EquipmentParameters");
}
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
  return answerWithoutDispatcher(result, "GetDataKKT");
}
bool Zr24AddInComponent::callOperationFnAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "OperationFN");
}
bool Zr24AddInComponent::callDisconnectEquipmentAsFunc(tVariant* result, tVariant*, long) {
  return answerWithoutDispatcher(result, "DisconnectEquipment");
}

}  // namespace zr24_addin
