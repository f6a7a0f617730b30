// Sends the driver's recent log files to the maker's log hub: packs the files of the
// seven newest dates into a ZIP in memory, asks the hub for an upload slot and puts the
// archive there. Reached from the "SendLogs" action; runs on the caller's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "net/http_client.h"

namespace zr24_net {

constexpr int kLogUploadNoFiles = 3401;
constexpr int kLogUploadZipFailed = 3402;
constexpr int kLogUploadSlotFailed = 3403;
constexpr int kLogUploadPutFailed = 3404;

struct LogUploadRequest {
  std::filesystem::path logDir;  // directory of the daily log files
  std::string model;             // value of the query key "model"
  std::string version;           // value of the query key "version": the driver version
  std::string baseUrl;           // the hub: scheme, host and port, no trailing slash
};

struct LogUploadResult {
  bool ok = false;
  std::string id;         // the hub's id of the upload; set only on success
  int errorCode = 0;      // 0 on success, else 3401..3404
  std::string messageRu;  // empty on success
  std::string messageEn;  // empty on success
};

class LogUploadService {
 public:
  explicit LogUploadService(std::shared_ptr<IHttpClient> client);

  // One whole upload; every failure (no client, no files, ZIP, slot, put) is a result with
  // ok false and its code. Nothing is retried and no file is written or deleted.
  LogUploadResult upload(const LogUploadRequest& request) const;

 private:
  std::shared_ptr<IHttpClient> client_;
};

}  // namespace zr24_net
