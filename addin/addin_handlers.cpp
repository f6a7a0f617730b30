// Method handlers that need only the facade's own state: the interface revision, the last
// error and the localization. Each checks 1C's parameters, calls the facade and fills the
// return value and the OUT parameters.
#include <string>

#include "addin/addin_component.h"
#include "addin/request_documents.h"
#include "addin/variant_access.h"
#include "logging/logger.h"

namespace zr24_addin {

namespace {

bool hasCount(const tVariant* params, long count, long expected) {
  return params != nullptr && count == expected;
}

}  // namespace

bool Zr24AddInComponent::callGetInterfaceRevisionAsFunc(tVariant* result, tVariant* /*params*/,
                                                        long /*count*/) {
  const int revision = facade_.getInterfaceRevision();
  if (result != nullptr) setVariantInt(result, revision);
  return true;
}

bool Zr24AddInComponent::callGetLastErrorAsFunc(tVariant* result, tVariant* params, long count) {
  if (!hasCount(params, count, 1)) {
    facade_.setLastError(1010, u"GetLastError требует один OUT-параметр (ErrorDescription)",
                         u"GetLastError expects one OUT parameter (ErrorDescription)");
    return false;
  }
  if (result != nullptr) setVariantInt(result, facade_.getLastErrorCode());
  const bool written =
      setVariantString(memoryManager_, &params[0], facade_.getLastErrorDescription());
  if (!written) {
    facade_.setLastError(1011, u"Не удалось выделить память под описание ошибки",
                         u"Failed to allocate memory for error description");
  }
  zr24_logging::Logger::instance().log(
      zr24_logging::LogLevel::kInfo, "Zr24AddInComponent", "GetLastError",
      "code=" + std::to_string(facade_.getLastErrorCode()) +
          " setOutDescriptionOk=" + (written ? "true" : "false"));
  return true;
}

bool Zr24AddInComponent::callSetLocalizationAsFunc(tVariant* result, tVariant* params, long count) {
  if (!hasCount(params, count, 2)) {
    facade_.setLastError(1034,
                         u"SetLocalization требует 2 параметра (LanguageCode, LocalizationPattern)",
                         u"SetLocalization expects 2 parameters (LanguageCode, LocalizationPattern)");
    return false;
  }
  std::u16string languageCode;
  std::u16string pattern;
  bool answer = false;
  if (!getVariantString(&params[0], &languageCode)) {
    facade_.setLastError(1035, u"SetLocalization: LanguageCode должен быть строкой",
                         u"SetLocalization: LanguageCode must be a string");
  } else if (!getVariantString(&params[1], &pattern)) {
    facade_.setLastError(1036, u"SetLocalization: LocalizationPattern должен быть строкой",
                         u"SetLocalization: LocalizationPattern must be a string");
  } else {
    answer = facade_.setLocalization(languageCode, pattern);
  }
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callGetLocalizationPatternAsFunc(tVariant* result, tVariant* params,
                                                          long count) {
  if (!hasCount(params, count, 1)) {
    facade_.setLastError(1029, u"GetLocalizationPattern требует один OUT-параметр",
                         u"GetLocalizationPattern expects one OUT parameter");
    return false;
  }
  std::u16string pattern;
  bool answer = facade_.getLocalizationPattern(&pattern);
  if (answer && !setVariantString(memoryManager_, &params[0], pattern)) {
    facade_.setLastError(1030, u"Не удалось выделить память под шаблон локализации",
                         u"Failed to allocate memory for localization pattern");
    answer = false;
  }
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callDisconnectEquipmentAsFunc(tVariant* result, tVariant* params,
                                                       long count) {
  if (!hasCount(params, count, 1)) {
    facade_.setLastError(1016, u"DisconnectEquipment требует один параметр DeviceID (STRING [IN])",
                         u"DisconnectEquipment expects one DeviceID parameter (STRING [IN])");
    return false;
  }
  std::u16string deviceId;
  if (!getVariantString(&params[0], &deviceId)) {
    facade_.setLastError(1017, u"DisconnectEquipment ожидает строковый DeviceID",
                         u"DisconnectEquipment expects DeviceID as string parameter");
    return false;
  }
  const bool answer = facade_.disconnectEquipment(disconnectEquipmentRequest(deviceId));
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

}  // namespace zr24_addin
