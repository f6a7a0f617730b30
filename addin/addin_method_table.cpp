// The component's 32 methods and the lookups by position and by name.
#include <initializer_list>
#include <string>
#include <utility>

#include "addin/addin_component.h"
#include "addin/text_conversion.h"

namespace zr24_addin {

namespace {

// Used only to size the reservation below. It does not check how many entries are added; the calls
// below add 32, ids 0 to 31.
constexpr std::size_t kMethodCount = 32;

}  // namespace

// Rebuilds the table from scratch, so calling it twice leaves one copy. Lookups go by position in
// `methods_`, not by the stored `id`. The calls must therefore stay in ascending id order with no
// gaps, or an id would reach another method's handler.
void Zr24AddInComponent::registerMethods() {
  methods_.clear();
  // Only grows capacity. A table already reserved by an earlier call keeps its storage.
  if (methods_.capacity() < kMethodCount) methods_.reserve(kMethodCount);
  // The `in` and `out` lists are positions within the method's `paramCount` parameters and are
  // stored as given. For example, EquipmentAutoSetup has 5 parameters: positions 1, 3 and 4 are
  // listed as in, and 0 and 2 as out.
  const auto addMethod = [this](long id, std::u16string nameEn, std::u16string nameRu,
                                long paramCount, bool hasRetVal, ProcHandler procHandler,
                                FuncHandler funcHandler, std::initializer_list<long> in,
                                std::initializer_list<long> out) {
    MethodEntry entry;
    entry.id = id;
    entry.nameEn = std::move(nameEn);
    entry.nameRu = std::move(nameRu);
    entry.paramCount = paramCount;
    entry.hasRetVal = hasRetVal;
    entry.procHandler = procHandler;
    entry.funcHandler = funcHandler;
    entry.inParamIndices.assign(in);
    entry.outParamIndices.assign(out);
    methods_.push_back(std::move(entry));
  };
  // The Russian names are written as UTF-8 literals and converted through AddInFacade::fromUtf8,
  // so this source must stay UTF-8 encoded.
  const auto ru = [](const char* utf8) { return AddInFacade::fromUtf8(utf8); };
  using C = Zr24AddInComponent;

  // Every entry has a null procedure handler and `hasRetVal` true, so each method is reachable
  // only as a function.
  addMethod(0, u"GetDescription", ru("ПолучитьОписание"), 1, true, nullptr,
            &C::callGetDescriptionAsFunc, {}, {0});
  addMethod(1, u"GetInterfaceRevision", ru("ПолучитьРевизиюИнтерфейса"), 0, true, nullptr,
            &C::callGetInterfaceRevisionAsFunc, {}, {});
  addMethod(2, u"GetLastError", ru("ПолучитьОшибку"), 1, true, nullptr,
            &C::callGetLastErrorAsFunc, {}, {0});
  addMethod(3, u"SetLocalization", ru("УстановитьЛокализацию"), 2, true, nullptr,
            &C::callSetLocalizationAsFunc, {0, 1}, {});
  addMethod(4, u"SetApplicationInformation", ru("УстановитьИнформациюПриложения"), 1, true,
            nullptr, &C::callSetApplicationInformationAsFunc, {0}, {});
  addMethod(5, u"GetLocalizationPattern", ru("ПолучитьШаблонЛокализации"), 1, true, nullptr,
            &C::callGetLocalizationPatternAsFunc, {}, {0});
  addMethod(6, u"EquipmentParameters", ru("ПараметрыОборудования"), 2, true, nullptr,
            &C::callEquipmentParametersAsFunc, {0}, {1});
  addMethod(7, u"GetAdditionalActions", ru("ПолучитьДополнительныеДействия"), 1, true, nullptr,
            &C::callGetAdditionalActionsAsFunc, {}, {0});
  addMethod(8, u"DoAdditionalAction", ru("ВыполнитьДополнительноеДействие"), 1, true, nullptr,
            &C::callDoAdditionalActionAsFunc, {0}, {});
  addMethod(9, u"EquipmentAutoSetup", ru("АвтонастройкаОборудования"), 5, true, nullptr,
            &C::callEquipmentAutoSetupAsFunc, {1, 3, 4}, {0, 2});
  addMethod(10, u"OpenShift", ru("ОткрытьСмену"), 3, true, nullptr, &C::callOpenShiftAsFunc,
            {0, 1}, {2});
  addMethod(11, u"CloseShift", ru("ЗакрытьСмену"), 3, true, nullptr, &C::callCloseShiftAsFunc,
            {0, 1}, {2});
  addMethod(12, u"CashInOutcome", ru("НапечататьЧекВнесенияВыемки"), 3, true, nullptr,
            &C::callCashInOutcomeAsFunc, {0, 1, 2}, {});
  addMethod(13, u"PrintTextDocument", ru("НапечататьТекстовыйДокумент"), 2, true, nullptr,
            &C::callPrintTextDocumentAsFunc, {0, 1}, {});
  addMethod(14, u"ProcessCheck", ru("СформироватьЧек"), 4, true, nullptr,
            &C::callProcessCheckAsFunc, {0, 1, 2}, {3});
  addMethod(15, u"ProcessCorrectionCheck", ru("СформироватьЧекКоррекции"), 4, true, nullptr,
            &C::callProcessCorrectionCheckAsFunc, {0, 1, 2}, {3});
  addMethod(16, u"OpenSessionRegistrationKM", ru("ОткрытьСессиюРегистрацииКМ"), 1, true,
            nullptr, &C::callOpenSessionRegistrationKmAsFunc, {0}, {});
  addMethod(17, u"CloseSessionRegistrationKM", ru("ЗакрытьСессиюРегистрацииКМ"), 1, true,
            nullptr, &C::callCloseSessionRegistrationKmAsFunc, {0}, {});
  addMethod(18, u"RequestKM", ru("ЗапросКМ"), 3, true, nullptr, &C::callRequestKmAsFunc,
            {0, 1}, {2});
  addMethod(19, u"GetProcessingKMResult", ru("ПолучитьРезультатыЗапросаКМ"), 3, true, nullptr,
            &C::callGetProcessingKmResultAsFunc, {0}, {1, 2});
  addMethod(20, u"ConfirmKM", ru("ПодтвердитьКМ"), 3, true, nullptr, &C::callConfirmKmAsFunc,
            {0, 1, 2}, {});
  addMethod(21, u"GetCurrentStatus", ru("ПолучитьТекущееСостояние"), 3, true, nullptr,
            &C::callGetCurrentStatusAsFunc, {0, 1}, {2});
  addMethod(22, u"PrintXReport", ru("НапечататьОтчетБезГашения"), 2, true, nullptr,
            &C::callPrintXReportAsFunc, {0, 1}, {});
  addMethod(23, u"PrintCheckCopy", ru("НапечататьКопиюЧека"), 2, true, nullptr,
            &C::callPrintCheckCopyAsFunc, {0, 1}, {});
  addMethod(24, u"ReportCurrentStatusOfSettlements", ru("ОтчетОТекущемСостоянииРасчетов"), 3,
            true, nullptr, &C::callReportCurrentStatusOfSettlementsAsFunc, {0, 1}, {2});
  addMethod(25, u"OpenCashDrawer", ru("ОткрытьДенежныйЯщик"), 1, true, nullptr,
            &C::callOpenCashDrawerAsFunc, {0}, {});
  addMethod(26, u"GetLineLength", ru("ПолучитьШиринуСтроки"), 2, true, nullptr,
            &C::callGetLineLengthAsFunc, {0}, {1});
  addMethod(27, u"ConnectEquipment", ru("ПодключитьОборудование"), 3, true, nullptr,
            &C::callConnectEquipmentAsFunc, {1, 2}, {0});
  addMethod(28, u"EquipmentTest", ru("ТестированиеОборудования"), 4, true, nullptr,
            &C::callEquipmentTestAsFunc, {0, 1}, {2, 3});
  addMethod(29, u"GetDataKKT", ru("ПолучитьПараметрыККТ"), 2, true, nullptr,
            &C::callGetDataKktAsFunc, {0}, {1});
  addMethod(30, u"OperationFN", ru("ОперацияФН"), 3, true, nullptr, &C::callOperationFnAsFunc,
            {0, 1, 2}, {});
  addMethod(31, u"DisconnectEquipment", ru("ОтключитьОборудование"), 1, true, nullptr,
            &C::callDisconnectEquipmentAsFunc, {0}, {});
}

// Rejects negative positions before the unsigned cast, so -1 cannot wrap into a huge index. Before
// registerMethods has run, the size is 0 and every index gives nullptr.
const Zr24AddInComponent::MethodEntry* Zr24AddInComponent::findMethodEntryByIndex(long index) const {
  if (index < 0 || static_cast<unsigned long>(index) >= methods_.size()) return nullptr;
  return &methods_[static_cast<std::size_t>(index)];
}

// Gives the position of the first entry whose English or Russian name matches, or -1 for null or
// unknown names. The first pass compares exactly; the second compares uppercased copies. For
// example, "openshift" fails the first pass, then "OPENSHIFT" equals the uppercased "OpenShift",
// giving 10.
long Zr24AddInComponent::findMethodIndexByName(const char16_t* name) const {
  if (name == nullptr) return -1;
  // Copied because the second pass uppercases it in place.
  std::u16string query(name);
  for (std::size_t i = 0; i < methods_.size(); ++i) {
    if (query == methods_[i].nameEn || query == methods_[i].nameRu) return static_cast<long>(i);
  }
  upperMethodNameInPlace(query);
  // Each name is copied before uppercasing, since upperMethodNameInPlace changes its argument and
  // the stored names must keep their spelling. Within an entry, English is tried before Russian,
  // and the lowest position wins.
  for (std::size_t i = 0; i < methods_.size(); ++i) {
    std::u16string english = methods_[i].nameEn;
    if (query == upperMethodNameInPlace(english)) return static_cast<long>(i);
    std::u16string russian = methods_[i].nameRu;
    if (query == upperMethodNameInPlace(russian)) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace zr24_addin
