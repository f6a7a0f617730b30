// The layer between the component object and the driver: it keeps the last error (a code
// with a Russian and an English text), the locale and interface language that choose which
// text 1C reads, the localization pattern, and converts texts between 1C's UTF-16 and the
// driver's UTF-8. One facade per component; used only on the host's calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/document_mark_folder.h"
#include "contracts/result_dto.h"
#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "driver/transport_factory.h"

namespace zr24_addin {

inline constexpr char kComponentVersion[] = "3.4.7.11";

class AddInFacade {
 public:
  // Logs "version=3.4.7.11 logDir=..." once built; a logger that cannot be built throws.
  AddInFacade();
  AddInFacade(const AddInFacade&) = delete;
  AddInFacade& operator=(const AddInFacade&) = delete;

  // Replaces the code and both texts; a code other than 0 also writes an error line.
  void setLastError(int code, std::u16string_view textRu, std::u16string_view textEn);
  int getLastErrorCode() const { return lastErrorCode_; }
  // The Russian text when isRussianLocale(), else the English one; reading does not reset.
  std::u16string getLastErrorDescription() const;
  // True when the locale, or else the interface language, begins with "ru" in any case.
  bool isRussianLocale() const;
  // A copy with only 'A'..'Z' lowered; null gives an empty text.
  static std::u16string normalizeLowerAscii(const char16_t* text);

  // Keep a copy of the host's text (null keeps an empty one) and log it.
  void setLocale(const char16_t* locale);
  void setUserLanguage(const char16_t* language);

  // Stores the language code and the pattern when the code is not empty (else 1003) and the
  // pattern holds "<Localization" (else 1004); success sets the last error to 0.
  bool setLocalization(std::u16string_view languageCode, std::u16string_view pattern);
  // The stored pattern into *out (null: 1027, false); success sets the last error to 0.
  bool getLocalizationPattern(std::u16string* out);
  // The revision of 1C's connected-equipment interface, 4007; logs it.
  int getInterfaceRevision() const;

  // Records a dispatcher result: 0 on success, else its code with the layer's prefix in the
  // Russian slot (prefix in the language of this moment) and the message alone in English.
  void setLastErrorFromOperation(const zr24_driver::OperationExecutionResult& result);
  std::u16string makeLocalizedContractError(std::string_view message) const;
  std::u16string makeLocalizedCoreError(std::string_view message) const;
  std::u16string makeLocalizedInternalError(std::string_view message) const;

  // Runs one internal request document through the dispatcher and records the outcome as
  // the last error; on success the output text replaces *output (when given).
  bool dispatch(const zr24_driver::OperationDescriptor& descriptor, std::string_view request,
                std::string* output = nullptr);

  // The driver description document (14 lines); no last-error change, no log line.
  std::u16string getDescription() const;
  // Keeps the application's name and version from 1C's ApplicationSettings document.
  bool setApplicationInformation(std::u16string_view settings);
  // The actions document (one action, "SendLogs").
  bool getAdditionalActions(std::u16string* out);
  // Runs "SendLogs": the settings dump, then the log upload; *resultText (may be null) is
  // emptied first and gets the text for the user on success.
  bool doAdditionalAction(std::u16string_view actionName, std::u16string* resultText);

  // Connecting a register (the equipment type is not read).
  bool connectEquipment(std::u16string_view equipmentType, std::u16string_view parameters,
                        std::u16string* deviceId);
  bool equipmentTest(std::u16string_view equipmentType, std::u16string_view parameters,
                     std::u16string* description, std::u16string* demoMode);
  bool equipmentAutoSetup(std::u16string_view parameters, bool showWindow, int timeout,
                          std::u16string* equipmentType, std::u16string* parametersOut);

  // Device operations: each checks its preconditions, writes its request document,
  // dispatches it and records the outcome; outputs change only after a success.
  bool getDataKkt(std::u16string_view request, std::u16string* out);
  bool equipmentParameters(std::u16string_view request, std::u16string* out);
  bool getCurrentStatus(std::u16string_view deviceId, std::u16string_view inputParameters,
                        std::u16string* out);
  bool openCashDrawer(std::u16string_view deviceId);
  bool getLineLength(std::u16string_view deviceId, int* lineLength);
  bool openShift(std::u16string_view deviceId, std::u16string_view inputParameters,
                 std::u16string* out);
  bool closeShift(std::u16string_view deviceId, std::u16string_view inputParameters,
                  std::u16string* out);
  bool cashInOutcome(std::u16string_view deviceId, std::u16string_view inputParameters,
                     double amount);
  bool printXReport(std::u16string_view deviceId, std::u16string_view inputParameters);
  bool printCheckCopy(std::u16string_view deviceId, std::u16string_view checkNumber);
  bool operationFn(std::u16string_view deviceId, int operationType,
                   std::u16string_view parametersFiscal);
  bool reportCurrentStatusOfSettlements(std::u16string_view deviceId,
                                        std::u16string_view inputParameters, std::u16string* out);
  bool printTextDocument(std::u16string_view deviceId, std::u16string_view document);
  bool openSessionRegistrationKm(std::u16string_view deviceId);
  bool closeSessionRegistrationKm(std::u16string_view deviceId);
  bool requestKm(std::u16string_view deviceId, std::u16string_view requestKm,
                 std::u16string* out);
  bool getProcessingKmResult(std::u16string_view deviceId, std::u16string* out,
                             int* requestStatus);
  bool confirmKm(std::u16string_view deviceId, std::u16string_view guid, int confirmationType);
  // Dispatches the handler's document; logs "ok=" after every dispatch.
  bool disconnectEquipment(std::u16string_view request);
  bool processCheck(std::u16string_view deviceId, bool electronically,
                    std::u16string_view checkPackage, std::u16string* out);
  bool processCorrectionCheck(std::u16string_view deviceId, bool electronically,
                              std::u16string_view checkPackage, std::u16string* out);

  static std::string toUtf8(std::u16string_view text);
  static std::u16string fromUtf8(std::string_view text);

 private:
  std::u16string prefixed(std::u16string_view ru, std::u16string_view en,
                          std::string_view message) const;
  // Dispatch with the output converted into *out (when given) after a success.
  bool dispatchInto(const zr24_driver::OperationDescriptor& descriptor,
                    const std::string& request, std::u16string* out);
  bool shiftLikeOperation(const zr24_driver::OperationDescriptor& descriptor,
                          std::u16string_view deviceId, std::u16string_view inputParameters,
                          std::u16string* out, int markerCode, int outCode, int parseCode,
                          std::u16string_view method, int fields);
  bool checkOperation(bool correction, std::u16string_view deviceId, bool electronically,
                      std::u16string_view checkPackage, std::u16string* out);

  std::u16string locale_ = u"ru_RU";
  std::u16string userLanguage_ = u"ru";
  std::int32_t lastErrorCode_ = 0;
  std::u16string lastErrorRu_;
  std::u16string lastErrorEn_;
  std::u16string localizationPattern_;
  std::optional<zr24_contracts::dto::ApplicationSettingsDto> applicationSettings_;
  std::int32_t nextDeviceNumber_ = 1;
  // The driver core of this component and the dispatcher bound to it; the dispatcher must
  // not outlive the core, hence this order. The core keeps the marks of abandoned documents
  // in the user's mark folder, so that they outlive this object and its process.
  zr24_driver::DriverCore core_{std::make_shared<zr24_driver::DefaultTransportFactory>(),
                                documentMarkFolder()};
  zr24_driver::OperationHandler operationHandler_{&core_};
};

}  // namespace zr24_addin
