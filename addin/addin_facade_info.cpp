// What the facade tells 1C about the driver (the description, the additional actions) and
// what 1C tells it (the application's name and version), and the one additional action,
// "SendLogs": the settings dump of the connected registers, then the log upload.
#include <memory>
#include <string>

#include "addin/addin_facade.h"
#include "addin/log_hub.h"
#include "addin/text_conversion.h"
#include "contracts/xml_contracts.h"
#include "logging/logger.h"
#include "net/hub_upload_slot.h"
#include "net/log_upload_service.h"

namespace zr24_addin {

namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;

constexpr char kLogComponent[] = "AddInFacade";
constexpr char16_t kNoErrorsRu[] = u"Ошибок нет";
constexpr char16_t kNoErrorsEn[] = u"No errors";
// Written into both the Name and Description attributes without escaping, so it must contain no
// quote, ampersand or '<'.
constexpr char16_t kDriverName[] = u"Велантикс драйвер ККТ (ФФД 1.2)";
// Also inserted unescaped, into DownloadURL.
constexpr char16_t kDownloadUrl[] = u"https://velantix.ru/downloads/1c-kkt-driver";
// Returned verbatim by getAdditionalActions. The one action's Name must equal kSendLogs for
// doAdditionalAction to accept it.
constexpr char16_t kActions[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    u"<Actions>\n"
    u"    <Action Name=\"SendLogs\" Caption=\"Отправить логи\"/>\n"
    u"</Actions>";
constexpr char16_t kSendLogs[] = u"SendLogs";

}  // namespace

std::u16string AddInFacade::getDescription() const {
  // The log directory and the version are escaped because they come from runtime values that may
  // hold quotes or ampersands; the constants are not escaped.
  const std::u16string logPath =
      escapeXmlAttributeValue(fromUtf8(Logger::instance().logDirectory().u8string()));
  const std::u16string version = escapeXmlAttributeValue(fromUtf8(kComponentVersion));
  // Nineteen spaces is the width of "<DriverDescription ", so each attribute lines up under Name.
  const std::u16string indent(19, u' ');
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DriverDescription Name=\"";
  text += kDriverName;
  text += u"\"";
  // Each call appends a new line, the indent and name="value". Values are inserted as given, so
  // only text that is already escaped may be passed.
  const auto attribute = [&](std::u16string_view name, std::u16string_view value) {
    text += u"\n";
    text += indent;
    text += name;
    text += u"=\"";
    text += value;
    text += u"\"";
  };
  attribute(u"Description", kDriverName);
  attribute(u"EquipmentType", u"KKT");
  attribute(u"DriverVersion", version);
  attribute(u"IntegrationComponentVersion", version);
  attribute(u"IntegrationComponent", u"FALSE");
  attribute(u"MainDriverInstalled", u"FALSE");
  attribute(u"DownloadURL", kDownloadUrl);
  attribute(u"LogIsEnabled", u"TRUE");
  attribute(u"LogPath", logPath);
  attribute(u"IsEmulator", u"FALSE");
  attribute(u"LocalizationSupported", u"FALSE");
  attribute(u"AutoSetup", u"FALSE");
  text += u"/>";
  return text;
}

bool AddInFacade::setApplicationInformation(std::u16string_view settings) {
  // An empty string is refused before parsing, with its own code, 1005.
  if (settings.empty()) {
    setLastError(1005, u"SetApplicationInformation: пустой XML ApplicationSettings",
                 u"SetApplicationInformation: empty ApplicationSettings XML");
    return false;
  }
  const auto parsed = zr24_contracts::xml::parseApplicationSettingsXml(toUtf8(settings));
  if (!parsed.ok) {
    // The parser's code is kept. The Russian message is derived from the parser's message, and the
    // English one is that message unchanged.
    setLastError(parsed.errorCode, makeLocalizedContractError(parsed.errorMessage),
                 fromUtf8(parsed.errorMessage));
    return false;
  }
  // The settings are replaced only on success; a failed call keeps the previous ones, which
  // doAdditionalAction reads for the upload model.
  applicationSettings_ = parsed.value;
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "setApplicationInformation",
                         "ApplicationName=" + parsed.value.applicationName +
                             " ApplicationVersion=" + parsed.value.applicationVersion);
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

bool AddInFacade::getAdditionalActions(std::u16string* out) {
  if (out == nullptr) {
    setLastError(1080, u"Буфер результата не передан", u"Result buffer is not provided");
    return false;
  }
  *out = kActions;
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

bool AddInFacade::doAdditionalAction(std::u16string_view actionName, std::u16string* resultText) {
  // The result text is emptied first, so every failure leaves it empty.
  if (resultText != nullptr) resultText->clear();
  // Empty and unknown names share code 3406 with different messages. The match against kSendLogs
  // is exact and case-sensitive.
  if (actionName.empty()) {
    setLastError(3406, u"Не передано имя дополнительного действия",
                 u"Additional action name is empty");
    return false;
  }
  if (actionName != kSendLogs) {
    setLastError(3406, u"Неизвестное дополнительное действие", u"Unknown additional action");
    return false;
  }
  // Unless setApplicationInformation has succeeded, the application name is empty.
  const std::string applicationName =
      applicationSettings_ ? applicationSettings_->applicationName : std::string();
  // The settings dump is produced before the upload request is assembled and sent.
  core_.logKktSettingsTable();

  zr24_net::LogUploadRequest request;
  request.logDir = Logger::instance().logDirectory();
  request.model = zr24_net::buildUploadModel(applicationName);
  request.version = kComponentVersion;
  request.baseUrl = logHubBaseUrl();
  std::shared_ptr<zr24_net::IHttpClient> client = makeLogHubClient();
  const zr24_net::LogUploadResult result = zr24_net::LogUploadService(client).upload(request);
  if (!result.ok) {
    setLastError(result.errorCode, fromUtf8(result.messageRu), fromUtf8(result.messageEn));
    return false;
  }
  // The success text carries the id returned by the upload service and exists in Russian only.
  if (resultText != nullptr) {
    *resultText = fromUtf8("Лог с номером " + result.id + " был отправлен в поддержку");
  }
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

}  // namespace zr24_addin
