// The component object the add-in hands to its host: GetClassObject creates it and
// DestroyObject deletes it; in between the host drives it through the Native API interfaces.
// It owns the 32-method table and the facade. Every operation runs on the host's calling
// thread inside a guard that logs it and turns any exception into a fixed fallback value;
// the component takes no lock and starts no thread.
#pragma once

#include <string>
#include <vector>

#include "addin/addin_facade.h"
#include "addin/native_api.h"

namespace zr24_addin {

class Zr24AddInComponent final : public IComponentBase {
 public:
  using ProcHandler = bool (Zr24AddInComponent::*)(tVariant* params, long count);
  using FuncHandler = bool (Zr24AddInComponent::*)(tVariant* result, tVariant* params, long count);

  // One method of the table; `id` equals the entry's position. The IN and OUT positions
  // only label the call log.
  struct MethodEntry {
    long id = 0;
    std::u16string nameEn;
    std::u16string nameRu;
    long paramCount = 0;
    bool hasRetVal = false;
    ProcHandler procHandler = nullptr;
    FuncHandler funcHandler = nullptr;
    std::vector<long> inParamIndices;
    std::vector<long> outParamIndices;
  };

  // Builds the facade (which logs its start-up line) and the method table; throws when
  // either cannot be built.
  Zr24AddInComponent();
  // Releases the facade and the table; calls nothing of the host. Virtual through the
  // interfaces only where the host's ABI gives destructors two slots; DestroyObject deletes
  // the component through this type in every build.
  ~Zr24AddInComponent();
  // The destructor's one slot of the Windows hosts' tables (native_api.h); no host calls it.
  void* scalarDeletingDestructor(unsigned flags) noexcept;

  // IInitDoneBase
  bool Init(void* connection) noexcept override;
  bool setMemManager(void* memoryManager) noexcept override;
  long GetInfo() noexcept override;
  void Done() noexcept override;

  // ILanguageExtenderBase
  bool RegisterExtensionAs(char16_t** extensionName) noexcept override;
  long GetNProps() noexcept override;
  long FindProp(const char16_t* name) noexcept override;
  const char16_t* GetPropName(long index, long alias) noexcept override;
  bool GetPropVal(long index, tVariant* value) noexcept override;
  bool SetPropVal(long index, tVariant* value) noexcept override;
  bool IsPropReadable(long index) noexcept override;
  bool IsPropWritable(long index) noexcept override;
  long GetNMethods() noexcept override;
  long FindMethod(const char16_t* name) noexcept override;
  const char16_t* GetMethodName(long index, long alias) noexcept override;
  long GetNParams(long index) noexcept override;
  bool GetParamDefValue(long method, long param, tVariant* value) noexcept override;
  bool HasRetVal(long index) noexcept override;
  bool CallAsProc(long method, tVariant* params, long count) noexcept override;
  bool CallAsFunc(long method, tVariant* result, tVariant* params, long count) noexcept override;

  // LocaleBase, UserLanguageBase
  void SetLocale(const char16_t* locale) noexcept override;
  void SetUserInterfaceLanguageCode(const char16_t* code) noexcept override;

  // The entry at a position, or null outside 0..31.
  const MethodEntry* findMethodEntryByIndex(long index) const;
  // The position of the method named in English or Russian: exact first, then upper-cased
  // through a Russian locale; -1 for null or an unknown name.
  long findMethodIndexByName(const char16_t* name) const;

 private:
  void registerMethods();
  bool callAsFuncWork(long method, tVariant* result, tVariant* params, long count);
  bool callAsProcWork(long method, tVariant* params, long count);
  // Copies a text into a block from the host's memory manager; null without one or when the
  // host refuses the block.
  char16_t* copyToHostMemory(std::u16string_view text);

  // Method handlers, one per table entry (addin_handlers*.cpp).
  bool callGetDescriptionAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetInterfaceRevisionAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetLastErrorAsFunc(tVariant* result, tVariant* params, long count);
  bool callSetLocalizationAsFunc(tVariant* result, tVariant* params, long count);
  bool callSetApplicationInformationAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetLocalizationPatternAsFunc(tVariant* result, tVariant* params, long count);
  bool callEquipmentParametersAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetAdditionalActionsAsFunc(tVariant* result, tVariant* params, long count);
  bool callDoAdditionalActionAsFunc(tVariant* result, tVariant* params, long count);
  bool callEquipmentAutoSetupAsFunc(tVariant* result, tVariant* params, long count);
  bool callOpenShiftAsFunc(tVariant* result, tVariant* params, long count);
  bool callCloseShiftAsFunc(tVariant* result, tVariant* params, long count);
  bool callCashInOutcomeAsFunc(tVariant* result, tVariant* params, long count);
  bool callPrintTextDocumentAsFunc(tVariant* result, tVariant* params, long count);
  bool callProcessCheckAsFunc(tVariant* result, tVariant* params, long count);
  bool callProcessCorrectionCheckAsFunc(tVariant* result, tVariant* params, long count);
  bool callOpenSessionRegistrationKmAsFunc(tVariant* result, tVariant* params, long count);
  bool callCloseSessionRegistrationKmAsFunc(tVariant* result, tVariant* params, long count);
  bool callRequestKmAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetProcessingKmResultAsFunc(tVariant* result, tVariant* params, long count);
  bool callConfirmKmAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetCurrentStatusAsFunc(tVariant* result, tVariant* params, long count);
  bool callPrintXReportAsFunc(tVariant* result, tVariant* params, long count);
  bool callPrintCheckCopyAsFunc(tVariant* result, tVariant* params, long count);
  bool callReportCurrentStatusOfSettlementsAsFunc(tVariant* result, tVariant* params, long count);
  bool callOpenCashDrawerAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetLineLengthAsFunc(tVariant* result, tVariant* params, long count);
  bool callConnectEquipmentAsFunc(tVariant* result, tVariant* params, long count);
  bool callEquipmentTestAsFunc(tVariant* result, tVariant* params, long count);
  bool callGetDataKktAsFunc(tVariant* result, tVariant* params, long count);
  bool callOperationFnAsFunc(tVariant* result, tVariant* params, long count);
  bool callDisconnectEquipmentAsFunc(tVariant* result, tVariant* params, long count);

  // Shows a text in the host's message box (DoAdditionalAction); nothing without a host
  // connection or for an empty text, a warning line when the host offers no message box.
  void showAlert(const std::u16string& text);
  // Handler helpers (addin_handlers.cpp): a refused parameter sets the error and answers
  // false; the return value and the OUT parameter of a method with one OUT text.
  bool refuse(int code, std::u16string_view textRu, std::u16string_view textEn);
  struct OutError {
    int code;
    const char16_t* textRu;
    const char16_t* textEn;
  };
  void answerWithOut(tVariant* result, bool answer, tVariant* out, const std::u16string& text,
                     const OutError& error, std::string_view method,
                     const std::u16string* deviceId);
  bool writeOut(tVariant* out, const std::u16string& text, const OutError& error,
                std::string_view method, const std::u16string* deviceId);
  // A method whose IN parameters are all strings and which has at most one OUT string, and
  // the handler that runs one (addin_handlers_device.cpp).
  struct StringMethod;
  bool callStringMethod(const StringMethod& method, tVariant* result, tVariant* params,
                        long count);
  // ProcessCheck and ProcessCorrectionCheck, which differ in their texts and facade call.
  struct CheckMethod;
  bool callCheckMethod(const CheckMethod& method, tVariant* result, tVariant* params, long count);

  std::vector<MethodEntry> methods_;
  IAddInDefBase* connection_ = nullptr;       // the host's, not owned; null before Init
  IMemoryManager* memoryManager_ = nullptr;   // the host's, not owned; null before setMemManager
  AddInFacade facade_;
};

}  // namespace zr24_addin
