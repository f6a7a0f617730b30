/*
 * Runs one log upload as a fixed chain in which any stage's failure ends it with a
 * LogUploadResult. It selects the files of the seven newest dates, packs them into an in-memory
 * ZIP and hashes that ZIP with MD5. It then asks the hub for a slot with a GET and PUTs the
 * archive to the slot's URL with the slot's headers and query, plus the digest. The helpers in the
 * unnamed namespace build the failure results and the log lines, and the masking helpers keep
 * every credential value out of the log while still showing which names were sent.
 */
#include "net/log_upload_service.h"

#include <optional>
#include <utility>
#include <vector>

#include "logging/logger.h"
#include "net/hub_upload_slot.h"
#include "net/log_file_selector.h"
#include "net/md5.h"
#include "net/url_encode.h"
#include "net/zip_writer.h"

namespace zr24_net {
namespace {

constexpr char kComponent[] = "LogUploadService";
constexpr char kSlotPath[] = "/zefa/upload/v1";
constexpr int kRecentDates = 7;
constexpr std::int64_t kSlotTimeoutSeconds = 30;
constexpr std::int64_t kPutTimeoutSeconds = 120;
constexpr std::int64_t kPutCreatedStatus = 201;
constexpr char kDigestHeader[] = "ETag";
// Query values and slot headers are the upload's credentials, and the next upload carries
// this very log: the log line shows their names only.
constexpr char kMaskedValue[] = "***";

// Builds a failed result: ok stays false and id stays empty, so only the code and the two texts
// are set.
LogUploadResult failure(int code, std::string messageRu, std::string messageEn) {
  LogUploadResult result;
  result.errorCode = code;
  result.messageRu = std::move(messageRu);
  result.messageEn = std::move(messageEn);
  return result;
}

void logInfo(std::string_view function, std::string_view message) {
  zr24_logging::Logger::instance().log(zr24_logging::LogLevel::kInfo, kComponent, function, message);
}

// The slot URL as sent, with every query value (its own and the appended ones) masked.
std::string maskedUrl(const std::string& url, const std::map<std::string, std::string>& parameters) {
  const std::size_t question = url.find('?');
  std::string masked = url.substr(0, question);
  if (question != std::string::npos) {
    masked.push_back('?');
    std::size_t start = question + 1;
    // The bound includes url.size() so that an empty last pair (a URL ending in '?' or '&') is
    // still visited; start then passes the size and the loop ends.
    while (start <= url.size()) {
      std::size_t end = url.find('&', start);
      if (end == std::string::npos) end = url.size();
      const std::string pair = url.substr(start, end - start);
      const std::size_t equals = pair.find('=');
      // A pair without '=' has no value to hide and is kept whole.
      masked += equals == std::string::npos ? pair : pair.substr(0, equals + 1) + kMaskedValue;
      if (end < url.size()) masked.push_back('&');
      start = end + 1;
    }
  }
  // Appended names follow the separator rule and map order of appendQueryString and are encoded
  // the same way, so the line matches the URL that query produces; only the values are replaced.
  char separator = question == std::string::npos ? '?' : '&';
  for (const auto& entry : parameters) {
    masked.push_back(separator);
    masked += urlEncode(entry.first);
    masked.push_back('=');
    masked += kMaskedValue;
    separator = '&';
  }
  return masked;
}

// visibleName: the one entry whose value may show (null: none).
std::string maskedList(const std::map<std::string, std::string>& entries, const char* visibleName) {
  std::string list;
  for (const auto& [name, value] : entries) {
    // Entries come in map order, separated by "; ".
    if (!list.empty()) list += "; ";
    list += name;
    list.push_back('=');
    list += visibleName != nullptr && name == visibleName ? value : std::string(kMaskedValue);
  }
  return list;
}

LogUploadResult slotRequestFailure(const HttpResponse& response) {
  // Example: status 404 with error "timeout" reads "Failed to obtain upload slot (HTTP 404):
  // timeout".
  const std::string tail = std::to_string(response.statusCode) + "): " + response.error;
  return failure(kLogUploadSlotFailed, "Не удалось получить слот загрузки логов (HTTP " + tail,
                 "Failed to obtain upload slot (HTTP " + tail);
}

LogUploadResult putFailure(const HttpResponse& response) {
  // The response body is preferred as the detail; the transport error is used only when the body
  // is empty.
  const std::string& detail = response.body.empty() ? response.error : response.body;
  const std::string tail = std::to_string(response.statusCode) + "): " + detail;
  return failure(kLogUploadPutFailed, "Не удалось отправить архив логов (HTTP " + tail,
                 "Failed to upload log archive (HTTP " + tail);
}

}  // namespace

LogUploadService::LogUploadService(std::shared_ptr<IHttpClient> client) : client_(std::move(client)) {}

LogUploadResult LogUploadService::upload(const LogUploadRequest& request) const {
  if (!client_) {
    return failure(kLogUploadPutFailed, "HTTP-клиент не инициализирован", "HTTP client is not initialized");
  }
  const std::vector<std::filesystem::path> files = selectRecentLogFiles(request.logDir, kRecentDates);
  if (files.empty()) {
    return failure(kLogUploadNoFiles, "В каталоге логов нет файлов для отправки", "No log files found to upload");
  }
  std::vector<std::uint8_t> archive;
  std::string zipError;
  if (!createZipArchiveToMemory(files, &archive, &zipError)) {
    // The ZIP writer's texts are Russian only, and the one text fills both message fields.
    return failure(kLogUploadZipFailed, zipError, zipError);
  }
  // The digest must be taken here, before the archive is moved into the PUT body below.
  const std::string digest = md5Hex(archive);
  logInfo("Подготовка отправки логов", "files=" + std::to_string(files.size()) +
                                           " zipBytes=" + std::to_string(archive.size()) + " md5=" + digest);

  HttpRequest slotRequest;
  slotRequest.url = request.baseUrl + kSlotPath;
  slotRequest.query = {{"model", request.model}, {"version", request.version}};
  slotRequest.timeoutSeconds = kSlotTimeoutSeconds;
  const HttpResponse slotResponse = client_->get(slotRequest);
  // Any 2xx status is accepted for the slot, unlike the PUT, which accepts only 201.
  if (!slotResponse.ok || slotResponse.statusCode < 200 || slotResponse.statusCode > 299) {
    return slotRequestFailure(slotResponse);
  }
  std::string slotError;
  const std::optional<HubUploadSlot> slot = parseHubUploadSlotJson(slotResponse.body, &slotError);
  if (!slot) {
    // The parser's text fills both message fields.
    return failure(kLogUploadSlotFailed, slotError, slotError);
  }

  HttpRequest putRequest;
  putRequest.url = slot->url;
  putRequest.headers = slot->headers;
  // Set after the slot's headers are copied, so the local digest replaces any ETag the slot
  // supplied.
  putRequest.headers[kDigestHeader] = digest;
  putRequest.query = slot->parameters;
  putRequest.body = std::move(archive);
  putRequest.timeoutSeconds = kPutTimeoutSeconds;
  // Logged before the PUT so that a failed send still leaves the request in the log; only the
  // digest's value shows, and it is already in the earlier line.
  logInfo("PUT URL/params/headers", "url=" + maskedUrl(slot->url, slot->parameters) + " | params=[" +
                                        maskedList(slot->parameters, nullptr) + "] | headers=[" +
                                        maskedList(putRequest.headers, kDigestHeader) + "]");
  const HttpResponse putResponse = client_->put(putRequest);
  // A transport failure or any status other than 201, including other 2xx codes, is a failure.
  if (!putResponse.ok || putResponse.statusCode != kPutCreatedStatus) {
    return putFailure(putResponse);
  }
  logInfo("Логи успешно отправлены", "id=" + slot->id);
  LogUploadResult result;
  result.ok = true;
  result.id = slot->id;
  return result;
}

}  // namespace zr24_net
