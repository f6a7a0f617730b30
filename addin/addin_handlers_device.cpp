// The method handlers of the operations that reach the driver core: connecting, testing and
// setting up a register, its settings form, and every device operation. Each checks 1C's
// parameters in order (the first failed check sets its error and ends the call), calls the
// facade, and writes the return value and, only after a success, the OUT parameters.
// A method whose parameters are all strings is declared as a StringMethod (its codes and
// texts, and the facade call) and run by callStringMethod, the two check methods likewise as
// a CheckMethod; the others are written out.
#include <cstdint>
#include <string>

#include "addin/addin_component.h"
#include "addin/request_documents.h"
#include "addin/variant_access.h"

namespace zr24_addin {

namespace {

using Text = std::u16string;

// Same rule as the check in the other handler file: a null params array fails whatever the count,
// so once this passes params may be indexed up to expected - 1.
bool hasCount(const tVariant* params, long count, long expected) {
  return params != nullptr && count == expected;
}

}  // namespace

// Describes a handler whose IN and OUT parameters are all strings. Each such handler builds one as
// a static constexpr table and passes it to callStringMethod, which runs the checks, the facade
// call and the OUT write in place of a hand-written body.
struct Zr24AddInComponent::StringMethod {
  // An IN string: its position, and the refusal when it is not a string. An input left out
  // of a declaration (no texts) is not read.
  struct Input {
    // Position of this IN string in the host's params array. It must be below paramCount, since
    // the count check is the only guard on this index.
    long index;
    // A null textRu marks the slot as unused. callStringMethod stops at the first such slot, so a
    // declaration must fill slot 0 before slot 1.
    OutError refusal;
  };
  // Which text names the device in the log line of a failed OUT write.
  enum LoggedDevice { kNoDevice, kDeviceInFirstInput, kDeviceInOut };
  // The OUT string: its position (-1: none), the failure when the host gives no memory for
  // it, and the device named in the log line then.
  struct Output {
    // The default -1 means no OUT parameter, so a declaration that ends in {} gets a method that
    // only sets result.
    long index = -1;
    OutError failure{};
    // Chooses which string callStringMethod passes as deviceId to answerWithOut; with kNoDevice it
    // passes null, and a failed write is then not logged.
    LoggedDevice logged = kNoDevice;
  };
  // The facade call, with the IN strings in declaration order.
  using Call = bool (*)(AddInFacade& facade, const Text* in, Text* out);

  const char* name;  // the method's name in the log
  // Exact number of entries 1C must pass, IN and OUT together; it is checked before any input is
  // read.
  long paramCount;
  // Error stored when params is null or its count differs from paramCount.
  OutError countRefusal;
  // The inputs as they are read: slot i reaches the facade as in[i], whatever its params index.
  // Example: ConnectEquipment reads params[1] into in[0] and params[2] into in[1].
  Input inputs[2];
  // A plain function pointer, so the captureless lambdas in the declarations convert to it and the
  // whole struct can be a constexpr static.
  Call call;
  Output out;  // {} for a method without one
};

// The checks run in declaration order: the parameter count, then each IN string. After the
// facade call the result is set and, after a success, the OUT string written; a failed
// write turns the result false.
bool Zr24AddInComponent::callStringMethod(const StringMethod& method, tVariant* result,
                                          tVariant* params, long count) {
  // The count is checked first, so the input positions below never index past the array the host
  // passed.
  if (!hasCount(params, count, method.paramCount)) {
    return refuse(method.countRefusal.code, method.countRefusal.textRu,
                  method.countRefusal.textEn);
  }
  // Slots that a declaration leaves out stay empty strings; each lambda reads only the slots its
  // declaration fills.
  Text inputs[2];
  // Stops at the first slot without refusal text, so a method with one input never reads slot 1.
  for (int i = 0; i < 2 && method.inputs[i].refusal.textRu != nullptr; ++i) {
    const StringMethod::Input& input = method.inputs[i];
    // The first non-string input ends the call with its refusal; later inputs are not read and the
    // facade is not called.
    if (!getVariantString(&params[input.index], &inputs[i])) {
      return refuse(input.refusal.code, input.refusal.textRu, input.refusal.textEn);
    }
  }
  Text out;
  // out is passed even to methods without an OUT parameter; their lambdas ignore it.
  const bool answer = method.call(facade_, inputs, &out);
  // Result-only methods: the facade's answer goes straight to result and no OUT variant is
  // touched.
  if (method.out.index < 0) {
    if (result != nullptr) setVariantBool(result, answer);
    return true;
  }
  const Text* deviceId = nullptr;
  // kDeviceInFirstInput names the device id read from 1C; kDeviceInOut names the string the facade
  // has just produced, as for ConnectEquipment, whose device id is itself the OUT value.
  if (method.out.logged == StringMethod::kDeviceInFirstInput) deviceId = &inputs[0];
  if (method.out.logged == StringMethod::kDeviceInOut) deviceId = &out;
  // The OUT is written only when answer is true, and a failed write turns result false, as
  // answerWithOut does for every method.
  answerWithOut(result, answer, &params[method.out.index], out, method.out.failure, method.name,
                deviceId);
  return true;
}

bool Zr24AddInComponent::callEquipmentParametersAsFunc(tVariant* result, tVariant* params,
                                                       long count) {
  // Built once at compile time. No device exists yet, so a failed OUT write is not logged; the
  // type string goes through equipmentParametersRequest before it reaches the facade.
  static constexpr StringMethod kMethod{
      "EquipmentParameters", 2,
      {1019, u"EquipmentParameters требует 2 параметра: EquipmentType (IN) и TableParameters (OUT)",
       u"EquipmentParameters expects 2 parameters: EquipmentType (IN) and TableParameters (OUT)"},
      {{0, {1022, u"EquipmentParameters: EquipmentType должен быть строкой",
            u"EquipmentParameters: EquipmentType must be a string"}}},
      [](AddInFacade& f, const Text* in, Text* out) {
        return f.equipmentParameters(equipmentParametersRequest(in[0]), out);
      },
      {1, {1023, u"Не удалось выделить память под TableParameters (OUT) для EquipmentParameters",
           u"Failed to allocate memory for TableParameters (OUT) for EquipmentParameters"},
       StringMethod::kNoDevice}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callEquipmentAutoSetupAsFunc(tVariant* result, tVariant* params,
                                                      long count) {
  // StringMethod covers only string inputs and a single OUT, so this handler is written out.
  // EquipmentType at params[0] and ConnectionParameters at params[2] are OUT positions and are
  // never read.
  if (!hasCount(params, count, 5)) {
    return refuse(1024,
                  u"EquipmentAutoSetup требует 5 параметров (EquipmentType, ConnectionParameters IN, "
                  u"ConnectionParameters OUT, ShowAutoSetupWindow, Timeout)",
                  u"EquipmentAutoSetup expects 5 parameters (EquipmentType, ConnectionParameters IN, "
                  u"ConnectionParameters OUT, ShowAutoSetupWindow, Timeout)");
  }
  std::u16string parameters;
  // params[1] is the default set passed in; the set the facade settles on comes back through
  // params[2].
  if (!getVariantString(&params[1], &parameters)) {
    return refuse(1025, u"EquipmentAutoSetup: ConnectionParameters (default) должен быть строкой XML",
                  u"EquipmentAutoSetup: ConnectionParameters (default) must be an XML string");
  }
  bool showWindow = false;
  // Checks run in position order, so a non-string params[1] is reported before a bad flag or
  // timeout, and only the first failure is stored.
  if (!getVariantBool(&params[3], &showWindow)) {
    return refuse(1027, u"EquipmentAutoSetup: ShowAutoSetupWindow должен быть BOOL",
                  u"EquipmentAutoSetup: ShowAutoSetupWindow must be BOOL");
  }
  std::int32_t timeout = 0;
  // The timeout is read into a 32-bit integer and passed to the facade without a range check here.
  if (!getVariantInt32(&params[4], &timeout)) {
    return refuse(1028, u"EquipmentAutoSetup: Timeout должен быть LONG",
                  u"EquipmentAutoSetup: Timeout must be LONG");
  }
  std::u16string equipmentType;
  std::u16string parametersOut;
  const bool answer =
      facade_.equipmentAutoSetup(parameters, showWindow, timeout, &equipmentType, &parametersOut);
  // result is set before either OUT write, so a later failed write can only turn it false.
  if (result != nullptr) setVariantBool(result, answer);
  // The two writes are joined with ||. If the EquipmentType write fails, ConnectionParameters is
  // not written at all; if only the second fails, params[0] already holds the type while result
  // turns false. Neither write passes a device id, so neither failure is logged.
  if (answer &&
      (!writeOut(&params[0], equipmentType,
                 {1029, u"Не удалось выделить память под EquipmentType OUT",
                  u"Failed to allocate memory for EquipmentType OUT"},
                 "EquipmentAutoSetup", nullptr) ||
       !writeOut(&params[2], parametersOut,
                 {1030, u"Не удалось выделить память под ConnectionParameters OUT",
                  u"Failed to allocate memory for ConnectionParameters OUT"},
                 "EquipmentAutoSetup", nullptr)) &&
      result != nullptr) {
    setVariantBool(result, false);
  }
  return true;
}

bool Zr24AddInComponent::callOpenShiftAsFunc(tVariant* result, tVariant* params, long count) {
  // DeviceID at params[0] is named in the log if OutputParameters at params[2] cannot be written
  // after the facade has run.
  static constexpr StringMethod kMethod{
      "OpenShift", 3,
      {1033, u"OpenShift требует 3 параметра (DeviceID, InputParameters, OutputParameters)",
       u"OpenShift expects 3 parameters (DeviceID, InputParameters, OutputParameters)"},
      {{0, {1034, u"OpenShift ожидает строковый DeviceID",
            u"OpenShift expects DeviceID as string parameter"}},
       {1, {1035, u"OpenShift ожидает строковый InputParameters",
            u"OpenShift expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* out) { return f.openShift(in[0], in[1], out); },
      {2, {1036, u"Не удалось выделить память под OutputParameters OpenShift",
           u"Failed to allocate memory for OpenShift OutputParameters"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callCloseShiftAsFunc(tVariant* result, tVariant* params, long count) {
  // Same shape as OpenShift: two IN strings, OutputParameters OUT at params[2], and the DeviceID
  // named in the log on a failed write.
  static constexpr StringMethod kMethod{
      "CloseShift", 3,
      {1036, u"CloseShift требует 3 параметра (DeviceID, InputParameters, OutputParameters)",
       u"CloseShift expects 3 parameters (DeviceID, InputParameters, OutputParameters)"},
      {{0, {1037, u"CloseShift ожидает строковый DeviceID",
            u"CloseShift expects DeviceID as string parameter"}},
       {1, {1038, u"CloseShift ожидает строковый InputParameters",
            u"CloseShift expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* out) { return f.closeShift(in[0], in[1], out); },
      {2, {1039, u"Не удалось выделить память под OutputParameters CloseShift",
           u"Failed to allocate memory for CloseShift OutputParameters"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callCashInOutcomeAsFunc(tVariant* result, tVariant* params, long count) {
  // Written out because Amount is a number. There is no OUT parameter, so result is the facade's
  // answer alone.
  if (!hasCount(params, count, 3)) {
    return refuse(1058, u"CashInOutcome требует 3 параметра (DeviceID, InputParameters, Amount)",
                  u"CashInOutcome expects 3 parameters (DeviceID, InputParameters, Amount)");
  }
  std::u16string deviceId;
  std::u16string input;
  double amount = 0;
  if (!getVariantString(&params[0], &deviceId)) {
    return refuse(1059, u"CashInOutcome ожидает строковый DeviceID",
                  u"CashInOutcome expects DeviceID as string parameter");
  }
  if (!getVariantString(&params[1], &input)) {
    return refuse(1060, u"CashInOutcome ожидает строковый InputParameters",
                  u"CashInOutcome expects InputParameters as string parameter");
  }
  // The amount is read as a double; its sign and size reach the facade without any check here.
  if (!getVariantNumber(&params[2], &amount)) {
    return refuse(1062, u"CashInOutcome ожидает числовой Amount (DOUBLE)",
                  u"CashInOutcome expects Amount as numeric (DOUBLE) parameter");
  }
  const bool answer = facade_.cashInOutcome(deviceId, input, amount);
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callPrintTextDocumentAsFunc(tVariant* result, tVariant* params,
                                                     long count) {
  // Result only: the trailing {} leaves out.index at -1, so callStringMethod returns right after
  // setting result.
  static constexpr StringMethod kMethod{
      "PrintTextDocument", 2,
      {1062, u"PrintTextDocument требует 2 параметра (DeviceID, InputParameters)",
       u"PrintTextDocument expects 2 parameters (DeviceID, InputParameters)"},
      {{0, {1063, u"PrintTextDocument ожидает строковый DeviceID",
            u"PrintTextDocument expects DeviceID as string parameter"}},
       {1, {1064, u"PrintTextDocument ожидает строковый InputParameters",
            u"PrintTextDocument expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) {
        return f.printTextDocument(in[0], in[1]);
      },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

// A check method: DeviceID, Electronically and CheckPackage IN, OutputParameters OUT; the
// checks run in that order, as in callStringMethod.
struct Zr24AddInComponent::CheckMethod {
  const char* name;  // the method's name in the log
  OutError countRefusal;
  // Stored when params[0] is not a string.
  OutError deviceRefusal;
  // Stored when params[1] is not a boolean.
  OutError flagRefusal;
  // Stored when params[2] is not a string.
  OutError packageRefusal;
  // Stored when the host gives no memory for OutputParameters at params[3].
  OutError outFailure;
  // A pointer to an AddInFacade member, so ProcessCheck and ProcessCorrectionCheck differ only in
  // their tables; callCheckMethod calls it on facade_.
  bool (AddInFacade::*call)(std::u16string_view deviceId, bool electronically,
                            std::u16string_view checkPackage, std::u16string* out);
};

bool Zr24AddInComponent::callCheckMethod(const CheckMethod& method, tVariant* result,
                                         tVariant* params, long count) {
  // Captures this, so each failed check below returns refuse's false in one line.
  const auto refuseWith = [this](const OutError& refusal) {
    return refuse(refusal.code, refusal.textRu, refusal.textEn);
  };
  // The count is fixed at four here, as every check method has the same parameter list.
  if (!hasCount(params, count, 4)) return refuseWith(method.countRefusal);
  Text deviceId;
  bool electronically = false;
  Text package;
  if (!getVariantString(&params[0], &deviceId)) return refuseWith(method.deviceRefusal);
  if (!getVariantBool(&params[1], &electronically)) return refuseWith(method.flagRefusal);
  if (!getVariantString(&params[2], &package)) return refuseWith(method.packageRefusal);
  Text out;
  // The .* call binds the stored member pointer to facade_; deviceId and package pass as string
  // views of locals that outlive the call.
  const bool answer = (facade_.*method.call)(deviceId, electronically, package, &out);
  // deviceId is always given, so a failed OUT write after a successful facade call is always
  // logged with the device.
  answerWithOut(result, answer, &params[3], out, method.outFailure, method.name, &deviceId);
  return true;
}

bool Zr24AddInComponent::callProcessCheckAsFunc(tVariant* result, tVariant* params, long count) {
  static constexpr CheckMethod kMethod{
      "ProcessCheck",
      {1082, u"ProcessCheck требует 4 параметра (DeviceID, Electronically, CheckPackage, OutputParameters)",
       u"ProcessCheck expects 4 parameters (DeviceID, Electronically, CheckPackage, OutputParameters)"},
      {1083, u"ProcessCheck: ожидается строковый DeviceID", u"ProcessCheck: DeviceID must be a string"},
      {1084, u"ProcessCheck: ожидается булев Electronically",
       u"ProcessCheck: Electronically must be boolean"},
      {1085, u"ProcessCheck: ожидается строковый CheckPackage",
       u"ProcessCheck: CheckPackage must be a string"},
      {1086, u"Не удалось выделить память под OutputParameters ProcessCheck",
       u"Failed to allocate memory for ProcessCheck OutputParameters"},
      &AddInFacade::processCheck};
  return callCheckMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callProcessCorrectionCheckAsFunc(tVariant* result, tVariant* params,
                                                          long count) {
  static constexpr CheckMethod kMethod{
      "ProcessCorrectionCheck",
      {1087, u"ProcessCorrectionCheck требует 4 параметра",
       u"ProcessCorrectionCheck expects 4 parameters"},
      {1088, u"ProcessCorrectionCheck: ожидается строковый DeviceID",
       u"ProcessCorrectionCheck: DeviceID must be a string"},
      {1089, u"ProcessCorrectionCheck: ожидается булев Electronically",
       u"ProcessCorrectionCheck: Electronically must be boolean"},
      {1090, u"ProcessCorrectionCheck: ожидается строковый CheckPackage",
       u"ProcessCorrectionCheck: CheckPackage must be a string"},
      {1091, u"Не удалось выделить память под OutputParameters ProcessCorrectionCheck",
       u"Failed to allocate memory for ProcessCorrectionCheck OutputParameters"},
      &AddInFacade::processCorrectionCheck};
  return callCheckMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callOpenSessionRegistrationKmAsFunc(tVariant* result, tVariant* params,
                                                             long count) {
  // One IN string and no OUT, so only result is set.
  static constexpr StringMethod kMethod{
      "OpenSessionRegistrationKM", 1,
      {1092, u"OpenSessionRegistrationKM требует 1 параметр (DeviceID)",
       u"OpenSessionRegistrationKM expects 1 parameter (DeviceID)"},
      {{0, {1093, u"OpenSessionRegistrationKM: ожидается строковый DeviceID",
            u"OpenSessionRegistrationKM: DeviceID must be a string"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) {
        return f.openSessionRegistrationKm(in[0]);
      },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callCloseSessionRegistrationKmAsFunc(tVariant* result, tVariant* params,
                                                              long count) {
  // Same shape as OpenSessionRegistrationKM: DeviceID only, result only.
  static constexpr StringMethod kMethod{
      "CloseSessionRegistrationKM", 1,
      {1094, u"CloseSessionRegistrationKM требует 1 параметр (DeviceID)",
       u"CloseSessionRegistrationKM expects 1 parameter (DeviceID)"},
      {{0, {1095, u"CloseSessionRegistrationKM: ожидается строковый DeviceID",
            u"CloseSessionRegistrationKM: DeviceID must be a string"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) {
        return f.closeSessionRegistrationKm(in[0]);
      },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callRequestKmAsFunc(tVariant* result, tVariant* params, long count) {
  // Two IN strings and OutputParameters OUT at params[2]; the DeviceID is named in the log on a
  // failed write.
  static constexpr StringMethod kMethod{
      "RequestKM", 3,
      {1096, u"RequestKM требует 3 параметра (DeviceID, InputParameters, OutputParameters)",
       u"RequestKM expects 3 parameters (DeviceID, InputParameters, OutputParameters)"},
      {{0, {1097, u"RequestKM: ожидается строковый DeviceID",
            u"RequestKM: DeviceID must be a string"}},
       {1, {1098, u"RequestKM: ожидается строковый InputParameters",
            u"RequestKM: InputParameters must be a string"}}},
      [](AddInFacade& f, const Text* in, Text* out) { return f.requestKm(in[0], in[1], out); },
      {2, {1099, u"Не удалось выделить память под OutputParameters RequestKM",
           u"Failed to allocate memory for RequestKM OutputParameters"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callGetProcessingKmResultAsFunc(tVariant* result, tVariant* params,
                                                         long count) {
  // Written out because it has a string OUT at params[1] and an integer OUT at params[2]; only
  // params[0] is read as input.
  if (!hasCount(params, count, 3)) {
    return refuse(1100, u"GetProcessingKMResult требует 3 параметра",
                  u"GetProcessingKMResult expects 3 parameters");
  }
  std::u16string deviceId;
  if (!getVariantString(&params[0], &deviceId)) {
    return refuse(1101, u"GetProcessingKMResult: ожидается строковый DeviceID",
                  u"GetProcessingKMResult: DeviceID must be a string");
  }
  std::u16string out;
  // Starts at 2 and is written to params[2] as it stands if the facade does not change it.
  int requestStatus = 2;
  const bool answer = facade_.getProcessingKmResult(deviceId, &out, &requestStatus);
  if (result != nullptr) setVariantBool(result, answer);
  // After a failure neither OUT parameter is touched and result is false.
  if (!answer) return true;
  // The string OUT is written first; if it fails, result turns false and the status at params[2]
  // stays unwritten.
  if (!writeOut(&params[1], out,
                {1102, u"Не удалось выделить память под OutputParameters GetProcessingKMResult",
                 u"Failed to allocate memory for GetProcessingKMResult OutputParameters"},
                "GetProcessingKMResult", &deviceId)) {
    if (result != nullptr) setVariantBool(result, false);
    return true;
  }
  // The whole variant zeroed first, as for every other integer written.
  setVariantInt(&params[2], requestStatus);
  return true;
}

bool Zr24AddInComponent::callConfirmKmAsFunc(tVariant* result, tVariant* params, long count) {
  // Three IN values and no OUT; checks run DeviceID, GUID, ConfirmationType, and the first failure
  // ends the call.
  if (!hasCount(params, count, 3)) {
    return refuse(1103, u"ConfirmKM требует 3 параметра (DeviceID, GUID, ConfirmationType)",
                  u"ConfirmKM expects 3 parameters (DeviceID, GUID, ConfirmationType)");
  }
  std::u16string deviceId;
  std::u16string guid;
  std::int32_t confirmationType = 0;
  if (!getVariantString(&params[0], &deviceId)) {
    return refuse(1104, u"ConfirmKM: ожидается строковый DeviceID", u"ConfirmKM: DeviceID must be a string");
  }
  if (!getVariantString(&params[1], &guid)) {
    return refuse(1105, u"ConfirmKM: ожидается строковый GUID", u"ConfirmKM: GUID must be a string");
  }
  // ConfirmationType reaches the facade as a 32-bit integer without a range check here.
  if (!getVariantInt32(&params[2], &confirmationType)) {
    return refuse(1106, u"ConfirmKM: ожидается числовой ConfirmationType",
                  u"ConfirmKM: ConfirmationType must be numeric");
  }
  const bool answer = facade_.confirmKm(deviceId, guid, confirmationType);
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callGetCurrentStatusAsFunc(tVariant* result, tVariant* params, long count) {
  // Two IN strings and OutputParameters OUT at params[2], with the DeviceID named in the log on a
  // failed write.
  static constexpr StringMethod kMethod{
      "GetCurrentStatus", 3,
      {1046, u"GetCurrentStatus требует 3 параметра (DeviceID, InputParameters, OutputParameters)",
       u"GetCurrentStatus expects 3 parameters (DeviceID, InputParameters, OutputParameters)"},
      {{0, {1047, u"GetCurrentStatus ожидает строковый DeviceID",
            u"GetCurrentStatus expects DeviceID as string parameter"}},
       {1, {1048, u"GetCurrentStatus ожидает строковый InputParameters",
            u"GetCurrentStatus expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* out) {
        return f.getCurrentStatus(in[0], in[1], out);
      },
      {2, {1049, u"Не удалось выделить память под OutputParameters GetCurrentStatus",
           u"Failed to allocate memory for GetCurrentStatus OutputParameters"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callPrintXReportAsFunc(tVariant* result, tVariant* params, long count) {
  static constexpr StringMethod kMethod{
      "PrintXReport", 2,
      {1059, u"PrintXReport требует 2 параметра (DeviceID, InputParameters)",
       u"PrintXReport expects 2 parameters (DeviceID, InputParameters)"},
      {{0, {1060, u"PrintXReport ожидает строковый DeviceID",
            u"PrintXReport expects DeviceID as string parameter"}},
       {1, {1061, u"PrintXReport ожидает строковый InputParameters",
            u"PrintXReport expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) { return f.printXReport(in[0], in[1]); },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callPrintCheckCopyAsFunc(tVariant* result, tVariant* params, long count) {
  // CheckNumber is taken as a string, not a number, and reaches the facade as 1C passed it.
  static constexpr StringMethod kMethod{
      "PrintCheckCopy", 2,
      {1062, u"PrintCheckCopy требует 2 параметра (DeviceID, CheckNumber)",
       u"PrintCheckCopy expects 2 parameters (DeviceID, CheckNumber)"},
      {{0, {1063, u"PrintCheckCopy ожидает строковый DeviceID",
            u"PrintCheckCopy expects DeviceID as string parameter"}},
       {1, {1064, u"PrintCheckCopy ожидает строковый CheckNumber",
            u"PrintCheckCopy expects CheckNumber as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) { return f.printCheckCopy(in[0], in[1]); },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callReportCurrentStatusOfSettlementsAsFunc(tVariant* result,
                                                                    tVariant* params, long count) {
  // Two IN strings and OutputParameters OUT at params[2]; like the other device methods with an
  // OUT, the DeviceID is logged on a failed write.
  static constexpr StringMethod kMethod{
      "ReportCurrentStatusOfSettlements", 3,
      {1062, u"ReportCurrentStatusOfSettlements требует 3 параметра (DeviceID, InputParameters, OutputParameters)",
       u"ReportCurrentStatusOfSettlements expects 3 parameters (DeviceID, InputParameters, OutputParameters)"},
      {{0, {1063, u"ReportCurrentStatusOfSettlements ожидает строковый DeviceID",
            u"ReportCurrentStatusOfSettlements expects DeviceID as string parameter"}},
       {1, {1064, u"ReportCurrentStatusOfSettlements ожидает строковый InputParameters",
            u"ReportCurrentStatusOfSettlements expects InputParameters as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* out) {
        return f.reportCurrentStatusOfSettlements(in[0], in[1], out);
      },
      {2, {1065, u"Не удалось выделить память под OutputParameters ReportCurrentStatusOfSettlements",
           u"Failed to allocate memory for ReportCurrentStatusOfSettlements OutputParameters"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callOpenCashDrawerAsFunc(tVariant* result, tVariant* params, long count) {
  // DeviceID is the only parameter; result only.
  static constexpr StringMethod kMethod{
      "OpenCashDrawer", 1,
      {1050, u"OpenCashDrawer требует 1 параметр DeviceID",
       u"OpenCashDrawer expects 1 parameter DeviceID"},
      {{0, {1051, u"OpenCashDrawer ожидает строковый DeviceID",
            u"OpenCashDrawer expects DeviceID as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) { return f.openCashDrawer(in[0]); },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callGetLineLengthAsFunc(tVariant* result, tVariant* params, long count) {
  // Written out because its OUT is an integer rather than a string.
  if (!hasCount(params, count, 2)) {
    return refuse(1052, u"GetLineLength требует 2 параметра (DeviceID, LineLength OUT)",
                  u"GetLineLength expects 2 parameters (DeviceID, LineLength OUT)");
  }
  std::u16string deviceId;
  if (!getVariantString(&params[0], &deviceId)) {
    return refuse(1053, u"GetLineLength ожидает строковый DeviceID",
                  u"GetLineLength expects DeviceID as string parameter");
  }
  // Starts at 0 and is written to params[1] only after the facade succeeds.
  int width = 0;
  const bool answer = facade_.getLineLength(deviceId, &width);
  if (result != nullptr) setVariantBool(result, answer);
  // Unlike the string OUT writes, this integer write has no failure branch, so result stays as the
  // facade answered.
  if (answer) setVariantInt(&params[1], width);
  return true;
}

bool Zr24AddInComponent::callConnectEquipmentAsFunc(tVariant* result, tVariant* params, long count) {
  // The OUT comes first: params[0] receives the new DeviceID, while the inputs at params[1] and
  // params[2] reach the facade as in[0] and in[1]; kDeviceInOut logs the new id if that write
  // fails.
  static constexpr StringMethod kMethod{
      "ConnectEquipment", 3,
      {1010, u"ConnectEquipment требует 3 параметра (DeviceID OUT, EquipmentType IN, ConnectionParameters IN)",
       u"ConnectEquipment expects 3 parameters (DeviceID OUT, EquipmentType IN, ConnectionParameters IN)"},
      {{1, {1011, u"ConnectEquipment: EquipmentType должен быть строкой",
            u"ConnectEquipment: EquipmentType must be a string"}},
       {2, {1012, u"ConnectEquipment: ConnectionParameters должен быть строкой XML",
            u"ConnectEquipment: ConnectionParameters must be an XML string"}}},
      [](AddInFacade& f, const Text* in, Text* out) {
        return f.connectEquipment(in[0], in[1], out);
      },
      {0, {1013, u"Не удалось выделить память под DeviceID OUT",
           u"Failed to allocate memory for DeviceID OUT"},
       StringMethod::kDeviceInOut}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callEquipmentTestAsFunc(tVariant* result, tVariant* params, long count) {
  // Two string INs at params[0] and params[1] and two string OUTs at params[2] and params[3], so
  // StringMethod cannot express it.
  if (!hasCount(params, count, 4)) {
    return refuse(1012,
                  u"EquipmentTest требует 4 параметра (EquipmentType, ConnectionParameters, Description, DemoModeIsActivated)",
                  u"EquipmentTest expects 4 parameters (EquipmentType, ConnectionParameters, Description, DemoModeIsActivated)");
  }
  std::u16string equipmentType;
  std::u16string parameters;
  if (!getVariantString(&params[0], &equipmentType)) {
    return refuse(1013, u"EquipmentTest: EquipmentType должен быть строкой",
                  u"EquipmentTest: EquipmentType must be a string");
  }
  if (!getVariantString(&params[1], &parameters)) {
    return refuse(1014, u"EquipmentTest: ConnectionParameters должен быть строкой XML",
                  u"EquipmentTest: ConnectionParameters must be an XML string");
  }
  std::u16string description;
  std::u16string demoMode;
  const bool answer = facade_.equipmentTest(equipmentType, parameters, &description, &demoMode);
  if (result != nullptr) setVariantBool(result, answer);
  // Same || order as EquipmentAutoSetup: if Description cannot be written, DemoModeIsActivated is
  // not written at all. DemoModeIsActivated is written as a string, as the facade returns it.
  if (answer &&
      (!writeOut(&params[2], description,
                 {1015, u"Не удалось выделить память под Description OUT",
                  u"Failed to allocate memory for Description OUT"},
                 "EquipmentTest", nullptr) ||
       !writeOut(&params[3], demoMode,
                 {1016, u"Не удалось выделить память под DemoModeIsActivated OUT",
                  u"Failed to allocate memory for DemoModeIsActivated OUT"},
                 "EquipmentTest", nullptr)) &&
      result != nullptr) {
    setVariantBool(result, false);
  }
  return true;
}

bool Zr24AddInComponent::callGetDataKktAsFunc(tVariant* result, tVariant* params, long count) {
  static constexpr StringMethod kMethod{
      "GetDataKKT", 2,
      {1014, u"GetDataKKT требует 2 параметра (DeviceID, TableParametersKKT OUT)",
       u"GetDataKKT expects 2 parameters (DeviceID, TableParametersKKT OUT)"},
      {{0, {1015, u"GetDataKKT: DeviceID должен быть строкой",
            u"GetDataKKT: DeviceID must be a string"}}},
      [](AddInFacade& f, const Text* in, Text* out) {
        // The device id goes through getDataKktRequest before the facade call; a failed OUT write
        // logs the id as read from params[0].
        return f.getDataKkt(getDataKktRequest(in[0]), out);
      },
      {1, {1018, u"Не удалось выделить память под TableParametersKKT OUT",
           u"Failed to allocate memory for TableParametersKKT OUT"},
       StringMethod::kDeviceInFirstInput}};
  return callStringMethod(kMethod, result, params, count);
}

bool Zr24AddInComponent::callOperationFnAsFunc(tVariant* result, tVariant* params, long count) {
  // OperationType sits between two strings, so StringMethod cannot express it; the three values
  // are checked in position order and there is no OUT.
  if (!hasCount(params, count, 3)) {
    return refuse(1062, u"OperationFN требует 3 параметра (DeviceID, OperationType, ParametersFiscal)",
                  u"OperationFN expects 3 parameters (DeviceID, OperationType, ParametersFiscal)");
  }
  std::u16string deviceId;
  std::int32_t operationType = 0;
  std::u16string parametersFiscal;
  if (!getVariantString(&params[0], &deviceId)) {
    return refuse(1063, u"OperationFN ожидает строковый DeviceID",
                  u"OperationFN expects DeviceID as string parameter");
  }
  // OperationType is read as a 32-bit integer and passed on without a range check here.
  if (!getVariantInt32(&params[1], &operationType)) {
    return refuse(1064, u"OperationFN ожидает числовой OperationType",
                  u"OperationFN expects numeric OperationType parameter");
  }
  if (!getVariantString(&params[2], &parametersFiscal)) {
    return refuse(1065, u"OperationFN ожидает строковый ParametersFiscal",
                  u"OperationFN expects ParametersFiscal as string parameter");
  }
  const bool answer = facade_.operationFn(deviceId, operationType, parametersFiscal);
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callDisconnectEquipmentAsFunc(tVariant* result, tVariant* params,
                                                       long count) {
  // Result only; the device id reaches the facade through disconnectEquipmentRequest.
  static constexpr StringMethod kMethod{
      "DisconnectEquipment", 1,
      {1016, u"DisconnectEquipment требует один параметр DeviceID (STRING [IN])",
       u"DisconnectEquipment expects one DeviceID parameter (STRING [IN])"},
      {{0, {1017, u"DisconnectEquipment ожидает строковый DeviceID",
            u"DisconnectEquipment expects DeviceID as string parameter"}}},
      [](AddInFacade& f, const Text* in, Text* /*out*/) {
        return f.disconnectEquipment(disconnectEquipmentRequest(in[0]));
      },
      {}};
  return callStringMethod(kMethod, result, params, count);
}

}  // namespace zr24_addin
