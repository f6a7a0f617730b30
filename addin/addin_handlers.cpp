// The method handlers of the driver's own information: description, interface revision,
// last error, localization, application information and additional actions; and the
// helpers every handler shares. Each handler checks 1C's parameters in order (the first
// failed check sets its error and ends the call), calls the facade, and writes the return
// value and, only after a success, the OUT parameters through the host's allocator.
#include <string>

#include "addin/addin_component.h"
#include "addin/variant_access.h"
#include "logging/logger.h"

namespace zr24_addin {

namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;

// Component tag passed to Logger for each log line written from this file, including the lines
// from the shared helpers below.
constexpr char kLogComponent[] = "Zr24AddInComponent";

// True only when the host passed a parameter array and exactly the expected number of entries. A
// null array fails even when the count matches, so once this passes a handler may index params up
// to expected - 1 with no further null test.
bool hasCount(const tVariant* params, long count, long expected) {
  return params != nullptr && count == expected;
}

}  // namespace

// Stores the code and both texts as the last error and returns false, so a handler can end with
// return refuse(...). The result variant is not written on this path and keeps whatever the host
// passed.
bool Zr24AddInComponent::refuse(int code, std::u16string_view textRu, std::u16string_view textEn) {
  facade_.setLastError(code, textRu, textEn);
  return false;
}

// Writes text into an OUT variant through the host's memory manager and leaves the stored error
// alone on success. On an allocation failure it stores the given error and returns false; only a
// caller that passes a device id also gets a log line.
bool Zr24AddInComponent::writeOut(tVariant* out, const std::u16string& text,
                                  const OutError& error, std::string_view method,
                                  const std::u16string* deviceId) {
  if (setVariantString(memoryManager_, out, text)) return true;
  facade_.setLastError(error.code, error.textRu, error.textEn);
  // The register has acted (a check may be printed, a shift opened) although 1C is told
  // the call failed: say so where support will look.
  if (deviceId != nullptr) {
    Logger::instance().log(LogLevel::kError, kLogComponent, method,
                           "deviceId=" + AddInFacade::toUtf8(*deviceId) +
                               " the device operation completed, but its OUT parameter could "
                               "not be written");
  }
  return false;
}

// Puts the facade's answer into result, then writes the OUT parameter only when the answer is
// true, so after a failed call the OUT variant is left as 1C passed it. Example: answer is true
// and the host refuses memory, so result is first set true, writeOut stores error.code, and result
// is set back to false.
void Zr24AddInComponent::answerWithOut(tVariant* result, bool answer, tVariant* out,
                                       const std::u16string& text, const OutError& error,
                                       std::string_view method, const std::u16string* deviceId) {
  if (result != nullptr) setVariantBool(result, answer);
  // The && short-circuits, so writeOut runs only after a success; result can only be turned from
  // true to false here, never the other way.
  if (answer && !writeOut(out, text, error, method, deviceId) && result != nullptr) {
    setVariantBool(result, false);
  }
}

// Shows text in a host message box. Without a connection, or with empty text, nothing is shown and
// nothing is logged.
void Zr24AddInComponent::showAlert(const std::u16string& text) {
  if (connection_ == nullptr || text.empty()) return;
  // A failed show is logged only as a warning; the caller has already set its result, so the
  // answer does not change.
  if (!showHostAlert(connection_, text)) {
    Logger::instance().log(LogLevel::kWarning, kLogComponent,
                           "Alert недоступен: IMsgBox не получен", "");
  }
}

// The description is written whatever else happens; result reports only whether the host allocated
// the OUT string, and the handler still returns true, so an allocation failure shows up only
// through GetLastError as 1006.
bool Zr24AddInComponent::callGetDescriptionAsFunc(tVariant* result, tVariant* params, long count) {
  if (!hasCount(params, count, 1)) {
    return refuse(1005, u"GetDescription требует один OUT-параметр (DriverDescription)",
                  u"GetDescription expects one OUT parameter (DriverDescription)");
  }
  const bool written = setVariantString(memoryManager_, &params[0], facade_.getDescription());
  if (!written) {
    facade_.setLastError(1006, u"Не удалось выделить память под описание драйвера",
                         u"Failed to allocate memory for driver description");
  }
  if (result != nullptr) setVariantBool(result, written);
  return true;
}

bool Zr24AddInComponent::callSetApplicationInformationAsFunc(tVariant* result, tVariant* params,
                                                             long count) {
  // Starts false so that both failed checks fall through to the single result write at the end;
  // this handler reports bad input as true with result false rather than through refuse.
  bool answer = false;
  std::u16string settings;
  if (!hasCount(params, count, 1)) {
    facade_.setLastError(1040, u"SetApplicationInformation требует 1 параметр (ApplicationSettings)",
                         u"SetApplicationInformation expects 1 parameter (ApplicationSettings)");
  } else if (!getVariantString(&params[0], &settings)) {
    facade_.setLastError(1041, u"SetApplicationInformation: ApplicationSettings должен быть строкой",
                         u"SetApplicationInformation: ApplicationSettings must be a string");
  } else {
    answer = facade_.setApplicationInformation(settings);
  }
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

bool Zr24AddInComponent::callGetAdditionalActionsAsFunc(tVariant* result, tVariant* params,
                                                        long count) {
  if (!hasCount(params, count, 1)) {
    return refuse(1081, u"GetAdditionalActions требует 1 параметр: TableActions (OUT)",
                  u"GetAdditionalActions expects 1 parameter: TableActions (OUT)");
  }
  std::u16string actions;
  // actions is filled by the facade; its text reaches 1C only when the facade reports success.
  const bool answer = facade_.getAdditionalActions(&actions);
  answerWithOut(result, answer, &params[0], actions,
                {1082, u"Не удалось выделить память под TableActions (OUT) для GetAdditionalActions",
                 u"Failed to allocate memory for TableActions (OUT) for GetAdditionalActions"},
                "GetAdditionalActions", nullptr);
  return true;
}

bool Zr24AddInComponent::callDoAdditionalActionAsFunc(tVariant* result, tVariant* params,
                                                      long count) {
  if (!hasCount(params, count, 1)) {
    return refuse(1083, u"DoAdditionalAction требует 1 параметр: ActionName (IN)",
                  u"DoAdditionalAction expects 1 parameter: ActionName (IN)");
  }
  std::u16string actionName;
  if (!getVariantString(&params[0], &actionName)) {
    return refuse(1084, u"DoAdditionalAction: ожидается строковый ActionName",
                  u"DoAdditionalAction: ActionName must be a string");
  }
  std::u16string text;
  // text is an optional message from the action. It is shown only after a success, and only after
  // result is set, so the alert cannot change the answer.
  const bool answer = facade_.doAdditionalAction(actionName, &text);
  if (result != nullptr) setVariantBool(result, answer);
  if (answer && !text.empty()) showAlert(text);
  return true;
}

bool Zr24AddInComponent::callGetInterfaceRevisionAsFunc(tVariant* result, tVariant* /*params*/,
                                                        long /*count*/) {
  // params and count are not checked, so the revision is returned for any number of parameters.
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
  // The code goes into result before the description is written. If that write fails, 1011
  // replaces the stored error, so result still holds the earlier code while the log line below,
  // which reads the code again, shows 1011.
  if (result != nullptr) setVariantInt(result, facade_.getLastErrorCode());
  const bool written =
      setVariantString(memoryManager_, &params[0], facade_.getLastErrorDescription());
  if (!written) {
    facade_.setLastError(1011, u"Не удалось выделить память под описание ошибки",
                         u"Failed to allocate memory for error description");
  }
  Logger::instance().log(
      LogLevel::kInfo, kLogComponent, "GetLastError",
      "code=" + std::to_string(facade_.getLastErrorCode()) +
          " setOutDescriptionOk=" + (written ? "true" : "false"));
  return true;
}

bool Zr24AddInComponent::callSetLocalizationAsFunc(tVariant* result, tVariant* params, long count) {
  // A wrong count ends the call with false; a wrong type below stores 1035 or 1036 instead and
  // returns true with result false.
  if (!hasCount(params, count, 2)) {
    facade_.setLastError(1034,
                         u"SetLocalization требует 2 параметра (LanguageCode, LocalizationPattern)",
                         u"SetLocalization expects 2 parameters (LanguageCode, LocalizationPattern)");
    return false;
  }
  std::u16string languageCode;
  std::u16string pattern;
  bool answer = false;
  // LanguageCode is checked first, so when both parameters are wrong only 1035 is stored.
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
  // The pattern is written only after the facade succeeds; an allocation failure stores 1030 and
  // turns the answer false.
  if (answer && !setVariantString(memoryManager_, &params[0], pattern)) {
    facade_.setLastError(1030, u"Не удалось выделить память под шаблон локализации",
                         u"Failed to allocate memory for localization pattern");
    answer = false;
  }
  if (result != nullptr) setVariantBool(result, answer);
  return true;
}

}  // namespace zr24_addin
