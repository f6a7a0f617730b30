// The 32 methods as 1C's connected-equipment interface names them, written out once for the
// tests: position, English and Russian name (UTF-8), parameter count, IN and OUT positions.
#pragma once

#include <vector>

namespace zr24_test {

struct ExpectedMethod {
  long id;
  const char* nameEn;
  const char* nameRu;
  long paramCount;
  std::vector<long> in;
  std::vector<long> out;
};

inline const std::vector<ExpectedMethod>& expectedMethods() {
  static const std::vector<ExpectedMethod> methods = {
      {0, "GetDescription", "ПолучитьОписание", 1, {}, {0}},
      {1, "GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", 0, {}, {}},
      {2, "GetLastError", "ПолучитьОшибку", 1, {}, {0}},
      {3, "SetLocalization", "УстановитьЛокализацию", 2, {0, 1}, {}},
      {4, "SetApplicationInformation", "УстановитьИнформациюПриложения", 1, {0}, {}},
      {5, "GetLocalizationPattern", "ПолучитьШаблонЛокализации", 1, {}, {0}},
      {6, "EquipmentParameters", "ПараметрыОборудования", 2, {0}, {1}},
      {7, "GetAdditionalActions", "ПолучитьДополнительныеДействия", 1, {}, {0}},
      {8, "DoAdditionalAction", "ВыполнитьДополнительноеДействие", 1, {0}, {}},
      {9, "EquipmentAutoSetup", "АвтонастройкаОборудования", 5, {1, 3, 4}, {0, 2}},
      {10, "OpenShift", "ОткрытьСмену", 3, {0, 1}, {2}},
      {11, "CloseShift", "ЗакрытьСмену", 3, {0, 1}, {2}},
      {12, "CashInOutcome", "НапечататьЧекВнесенияВыемки", 3, {0, 1, 2}, {}},
      {13, "PrintTextDocument", "НапечататьТекстовыйДокумент", 2, {0, 1}, {}},
      {14, "ProcessCheck", "СформироватьЧек", 4, {0, 1, 2}, {3}},
      {15, "ProcessCorrectionCheck", "СформироватьЧекКоррекции", 4, {0, 1, 2}, {3}},
      {16, "OpenSessionRegistrationKM", "ОткрытьСессиюРегистрацииКМ", 1, {0}, {}},
      {17, "CloseSessionRegistrationKM", "ЗакрытьСессиюРегистрацииКМ", 1, {0}, {}},
      {18, "RequestKM", "ЗапросКМ", 3, {0, 1}, {2}},
      {19, "GetProcessingKMResult", "ПолучитьРезультатыЗапросаКМ", 3, {0}, {1, 2}},
      {20, "ConfirmKM", "ПодтвердитьКМ", 3, {0, 1, 2}, {}},
      {21, "GetCurrentStatus", "ПолучитьТекущееСостояние", 3, {0, 1}, {2}},
      {22, "PrintXReport", "НапечататьОтчетБезГашения", 2, {0, 1}, {}},
      {23, "PrintCheckCopy", "НапечататьКопиюЧека", 2, {0, 1}, {}},
      {24, "ReportCurrentStatusOfSettlements", "ОтчетОТекущемСостоянииРасчетов", 3, {0, 1}, {2}},
      {25, "OpenCashDrawer", "ОткрытьДенежныйЯщик", 1, {0}, {}},
      {26, "GetLineLength", "ПолучитьШиринуСтроки", 2, {0}, {1}},
      {27, "ConnectEquipment", "ПодключитьОборудование", 3, {1, 2}, {0}},
      {28, "EquipmentTest", "ТестированиеОборудования", 4, {0, 1}, {2, 3}},
      {29, "GetDataKKT", "ПолучитьПараметрыККТ", 2, {0}, {1}},
      {30, "OperationFN", "ОперацияФН", 3, {0, 1, 2}, {}},
      {31, "DisconnectEquipment", "ОтключитьОборудование", 1, {0}, {}},
  };
  return methods;
}

}  // namespace zr24_test
