/*
 * Keeps the state that 1C reads between calls: the last error code with its Russian and English
 * texts, the locale and interface language, and the localization pattern. Operations record their
 * outcome with setLastError, either directly or through dispatch, which runs a descriptor through
 * operationHandler_ and turns the result into a code and texts. getLastErrorDescription and the
 * localized prefixes choose Russian when the locale or the interface language begins with ru.
 * Success is recorded as code 0 with the 'no errors' pair.
 */
#include "addin/addin_facade.h"

#include <string>
#include <utility>

#include "logging/logger.h"

namespace zr24_addin {

namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;

constexpr char kLogComponent[] = "AddInFacade";
constexpr char16_t kNoErrorsRu[] = u"Ошибок нет";
constexpr char16_t kNoErrorsEn[] = u"No errors";
constexpr char16_t kInitialLocalizationPattern[] =
    u"<Localization><String id=\"driver.description\" value=\"ZR24 driver\"/></Localization>";
constexpr int kInterfaceRevision = 4007;

using zr24_driver::OperationErrorLayer;

bool beginsWithRu(const std::u16string& lowered) {
  // The text must already be lowered. A one-character text such as "r" fails the size check.
  return lowered.size() >= 2 && lowered[0] == u'r' && lowered[1] == u'u';
}

std::u16string copyOf(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

// The facade starts at code 0 with the 'no errors' pair, so a last-error query before any
// operation reports no error.
AddInFacade::AddInFacade()
    : lastErrorRu_(kNoErrorsRu),
      lastErrorEn_(kNoErrorsEn),
      localizationPattern_(kInitialLocalizationPattern) {
  Logger& logger = Logger::instance();
  const std::string logDir = logger.logDirectory().u8string();
  logger.log(LogLevel::kInfo, kLogComponent, "Facade initialized",
             std::string("version=") + kComponentVersion + " logDir=" + logDir);
}

void AddInFacade::setLastError(int code, std::u16string_view textRu, std::u16string_view textEn) {
  lastErrorCode_ = code;
  lastErrorRu_.assign(textRu);
  lastErrorEn_.assign(textEn);
  if (code != 0) {
    Logger::instance().log(LogLevel::kError, kLogComponent, "setLastError",
                           "code=" + std::to_string(code) + " en=" + toUtf8(textEn));
  }
}

std::u16string AddInFacade::getLastErrorDescription() const {
  return isRussianLocale() ? lastErrorRu_ : lastErrorEn_;
}

bool AddInFacade::isRussianLocale() const {
  // The defaults ru_RU and ru make Russian the choice until the host sets something else. For
  // example, locale en_US with language RU still gives true through the second test.
  return beginsWithRu(normalizeLowerAscii(locale_.c_str())) ||
         beginsWithRu(normalizeLowerAscii(userLanguage_.c_str()));
}

std::u16string AddInFacade::normalizeLowerAscii(const char16_t* text) {
  std::u16string lowered = copyOf(text);
  for (char16_t& unit : lowered) {
    // Only ASCII letters change; Cyrillic and other units are copied as they are.
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return lowered;
}

void AddInFacade::setLocale(const char16_t* locale) {
  locale_ = copyOf(locale);
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "setLocale", "value=" + toUtf8(locale_));
}

void AddInFacade::setUserLanguage(const char16_t* language) {
  userLanguage_ = copyOf(language);
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "setUserLanguage",
                         "value=" + toUtf8(userLanguage_));
}

bool AddInFacade::setLocalization(std::u16string_view languageCode, std::u16string_view pattern) {
  if (languageCode.empty()) {
    setLastError(1003, u"SetLocalization: пустой LanguageCode", u"SetLocalization: empty LanguageCode");
    return false;
  }
  // This is a plain substring search and no XML parsing: any text that contains "<Localization"
  // passes.
  if (pattern.find(u"<Localization") == std::u16string_view::npos) {
    setLastError(1004,
                 u"SetLocalization: LocalizationPattern должен быть XML с корнем <Localization>",
                 u"SetLocalization: LocalizationPattern must be XML with root <Localization>");
    return false;
  }
  // The language code overwrites the interface language, so a successful call also changes
  // isRussianLocale. Neither check changes stored state when it fails.
  userLanguage_.assign(languageCode);
  localizationPattern_.assign(pattern);
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

bool AddInFacade::getLocalizationPattern(std::u16string* out) {
  if (out == nullptr) {
    setLastError(1027, u"Буфер результата не передан", u"Result buffer is not provided");
    return false;
  }
  *out = localizationPattern_;
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

int AddInFacade::getInterfaceRevision() const {
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "getInterfaceRevision",
                         "value=" + std::to_string(kInterfaceRevision));
  return kInterfaceRevision;
}

void AddInFacade::setLastErrorFromOperation(const zr24_driver::OperationExecutionResult& result) {
  if (result.ok) {
    setLastError(0, kNoErrorsRu, kNoErrorsEn);
    return;
  }
  std::u16string textRu;
  // Any layer other than kContract and kCore gets the internal routing prefix. For example, layer
  // kCore with message "timeout" under a Russian locale stores the Russian core prefix followed by
  // "timeout".
  if (result.layer == OperationErrorLayer::kContract) {
    textRu = makeLocalizedContractError(result.message);
  } else if (result.layer == OperationErrorLayer::kCore) {
    textRu = makeLocalizedCoreError(result.message);
  } else {
    textRu = makeLocalizedInternalError(result.message);
  }
  setLastError(result.code, textRu, fromUtf8(result.message));
}

std::u16string AddInFacade::makeLocalizedContractError(std::string_view message) const {
  return prefixed(u"Ошибка XML-контракта: ", u"Contract error: ", message);
}

std::u16string AddInFacade::makeLocalizedCoreError(std::string_view message) const {
  return prefixed(u"Ошибка ядра драйвера: ", u"Driver core error: ", message);
}

std::u16string AddInFacade::makeLocalizedInternalError(std::string_view message) const {
  return prefixed(u"Внутренняя ошибка маршрутизации: ", u"Internal routing error: ", message);
}

bool AddInFacade::dispatch(const zr24_driver::OperationDescriptor& descriptor,
                           std::string_view request, std::string* output) {
  zr24_driver::OperationExecutionResult result = operationHandler_.execute(descriptor, request);
  setLastErrorFromOperation(result);
  // The output is moved out only on success; after a failure *output keeps its earlier content.
  if (result.ok && output != nullptr) *output = std::move(result.output);
  return result.ok;
}

std::u16string AddInFacade::prefixed(std::u16string_view ru, std::u16string_view en,
                                     std::string_view message) const {
  // The prefix language is fixed at the moment of the call; a later locale change does not rewrite
  // an error that is already stored.
  std::u16string text(isRussianLocale() ? ru : en);
  text += fromUtf8(message);
  return text;
}

}  // namespace zr24_addin
