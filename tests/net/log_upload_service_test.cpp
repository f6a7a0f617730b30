/*
 * Runs LogUploadService against a local HTTPS server that answers each request with the reply set
 * for its index and records what it received. An upload selects the log files and packs them into
 * a ZIP. It then asks for a slot with a GET and sends the archive by PUT to the slot's URL, with
 * the slot's headers and parameters plus an ETag taken from the archive's MD5. The tests check the
 * recorded requests, judge the archive with external tools, map each failure to its code and
 * texts, and read the logger's file to see that credentials are masked.
 */
#include "net/log_upload_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixtures/https_server/local_https_server.h"
#include "logging/logger.h"
#include "net/http_client_curl.h"
#include "net_test_support.h"

namespace {

namespace fs = std::filesystem;
using zr24_net::CurlHttpClient;
using zr24_net::LogUploadRequest;
using zr24_net::LogUploadResult;
using zr24_net::LogUploadService;
using zr24_test::HttpsReply;
using zr24_test::LocalHttpsServer;

// The process-wide logger resolves its folder from HOME on first use: point it into a
// folder of this test program before any test runs, so the tests can read what the upload
// logged and leave the user's folders alone.
class LoggerHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Runs once, before the first test, because gtest calls each registered environment's SetUp
    // ahead of the tests. The third argument overwrites an existing HOME.
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
  }

 private:
  zr24_test::TempFolder home_;
};

// Registration happens during static initialization, before main starts the tests. The pointer
// itself is never read, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_loggerHome =
    ::testing::AddGlobalTestEnvironment(new LoggerHomeEnvironment);

using zr24_test::closedLoopbackPort;

std::string jsonString(const std::string& text) { return "\"" + text + "\""; }

// Values go in as raw JSON, and a comma precedes each member once the text is longer than the
// opening brace. For {{"a","1"},{"b","2"}} the result is {"a":1,"b":2}.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string json = "{";
  for (const auto& [name, value] : members) {
    json += (json.size() > 1 ? "," : "") + jsonString(name) + ":" + value;
  }
  return json + "}";
}

class LogUploadServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    // The client is given the server's CA file, so TLS to the local server succeeds. The
    // system-trust client in a later test fails on the same server.
    client_ = std::make_shared<CurlHttpClient>(server_.caFile());
  }

  fs::path addLog(const std::string& name, const std::string& contents) {
    const fs::path path = logs_.path() / name;
    EXPECT_TRUE(zr24_test::writeFile(path, contents));
    return path;
  }

  LogUploadRequest uploadRequest() const {
    return {logs_.path(), "DRIVER_1C_ZR 24", "3.4.7.11", server_.baseUrl()};
  }

  // A slot that points the put back at the test server.
  std::string slotJson(const std::string& headers = "{\"Content-Type\":\"application/zip\"}",
                       const std::string& parameters = "{\"sig\":\"s\"}") const {
    // The url leads back to the same server, so the PUT becomes its second recorded request and is
    // answered by reply index 1.
    return jsonObject({{"url", jsonString(server_.baseUrl() + "/bucket/logs.zip")},
                       {"id", jsonString("UP-77")},
                       {"headers", headers},
                       {"parameters", parameters}});
  }

  // Reply 0 answers the slot request and reply 1 the PUT. Each call builds a new service over the
  // shared client.
  LogUploadResult uploadWithReplies(const HttpsReply& slot, const HttpsReply& put) {
    EXPECT_TRUE(server_.setReply(0, slot));
    EXPECT_TRUE(server_.setReply(1, put));
    return LogUploadService(client_).upload(uploadRequest());
  }

  LocalHttpsServer server_;
  zr24_test::TempFolder logs_;
  std::shared_ptr<zr24_net::IHttpClient> client_;
};

void expectFailure(const LogUploadResult& result, int code, const std::string& ru, const std::string& en) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(code, result.errorCode);
  EXPECT_EQ(ru, result.messageRu);
  EXPECT_EQ(en, result.messageEn);
  EXPECT_EQ("", result.id);
}

TEST_F(LogUploadServiceTest, UploadsTheNewestSevenDatesToTheSlot) {
  std::vector<std::pair<std::string, fs::path>> expected;
  std::mt19937 random(3);
  // Nine dates, 09 down to 01, with 2000 random letters per day number, so day 9 carries 18000.
  // Only 09 to 03 are expected, with the numbered copy of day 9 right after it, so the loop order
  // matches the archive's entry order.
  for (int day = 9; day >= 1; --day) {
    const std::string name = "1C_2026-01-0" + std::to_string(day) + ".log";
    std::string contents = "\xEF\xBB\xBF" "2026-01-0" + std::to_string(day) + " 10:00:00 [info] [DriverCore] x\n";
    for (int i = 0; i < 2000 * day; ++i) contents.push_back(static_cast<char>('a' + random() % 26));
    const fs::path path = addLog(name, contents);
    if (day >= 3) expected.emplace_back(name, path);
    if (day == 9) expected.emplace_back(name + ".1", addLog(name + ".1", "rotated\n"));
  }
  addLog("notes.txt", "not a log");

  // Credential-like values that must reach the PUT but never the log. The final checks search the
  // log for their shared marker.
  const std::string secretHeader = "Bearer hdr-SECRET-1";
  const std::string secretParameter = "sig/SECRET+2=";
  // The slot brings a stale ETag, a parameter whose value needs percent-encoding, and an empty
  // one. The PUT is answered with 201.
  const LogUploadResult result = uploadWithReplies(
      {200, {{"Content-Type", "application/json"}},
       slotJson("{\"Authorization\":\"" + secretHeader + "\",\"ETag\":\"stale\",\"x-amz-acl\":\"private\"}",
                "{\"X-Sig\":\"" + secretParameter + "\",\"empty\":\"\"}")},
      {201, {}, "created"});
  ASSERT_TRUE(result.ok) << result.messageEn;
  EXPECT_EQ("UP-77", result.id);
  EXPECT_EQ(0, result.errorCode);
  EXPECT_EQ("", result.messageRu);
  EXPECT_EQ("", result.messageEn);

  const auto requests = server_.requests();
  ASSERT_EQ(2U, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("/zefa/upload/v1", requests[0].path());
  // The model's space is sent as %20, not as a plus sign.
  EXPECT_EQ("model=DRIVER_1C_ZR%2024&version=3.4.7.11", requests[0].query());
  EXPECT_FALSE(requests[0].hasHeader("ETag"));
  EXPECT_EQ("", requests[0].body);

  const auto& put = requests[1];
  EXPECT_EQ("PUT", put.method);
  EXPECT_EQ("/bucket/logs.zip", put.path());
  // Parameters are percent-encoded after the path in byte order, so uppercase X sorts before
  // lowercase e. An empty value keeps its equals sign.
  EXPECT_EQ("X-Sig=sig%2FSECRET%2B2%3D&empty=", put.query());
  EXPECT_EQ(secretHeader, put.header("Authorization"));
  EXPECT_EQ("private", put.header("x-amz-acl"));
  std::string md5sum;
  ASSERT_EQ(0, zr24_test::runJudge("md5sum '" + server_.requestBodyPath(1) + "'", &md5sum));
  const std::string digest = md5sum.substr(0, 32);
  EXPECT_EQ(digest, put.header("ETag"));  // replaces the slot's own "ETag"
  EXPECT_EQ("", zr24_test::judgeZipArchive(server_.requestBodyPath(1), expected));

  // The log names what was sent but none of the slot's credentials.
  const std::string log = zr24_test::readFile(zr24_logging::Logger::instance().activeLogPath());
  // files=8 counts seven dates plus one copy, and zipBytes must equal the body the server
  // received.
  EXPECT_NE(std::string::npos,
            log.find("[info] [LogUploadService] Подготовка отправки логов | files=" + std::to_string(expected.size()) + " zipBytes=" +
                     std::to_string(put.body.size()) + " md5=" + digest + "\n"))
      << log;
  // Query values and every header value except the ETag show as ***. Params and headers are listed
  // sorted by name.
  EXPECT_NE(std::string::npos,
            log.find("[info] [LogUploadService] PUT URL/params/headers | url=" + server_.baseUrl() +
                     "/bucket/logs.zip?X-Sig=***&empty=*** | params=[X-Sig=***; empty=***] | "
                     "headers=[Authorization=***; ETag=" + digest + "; x-amz-acl=***]\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("[info] [LogUploadService] Логи успешно отправлены | id=UP-77\n"));
  EXPECT_EQ(std::string::npos, log.find("SECRET"));
  EXPECT_EQ(std::string::npos, log.find("private"));
}

// The slot URL already has a query with a bare key. The parameter is appended after an ampersand,
// and the log masks token and p but leaves the bare x unchanged.
TEST_F(LogUploadServiceTest, MasksAQueryThatTheSlotUrlAlreadyHolds) {
  addLog("1C_2026-02-01.log", "line\n");
  const std::string slot = jsonObject({{"url", jsonString(server_.baseUrl() + "/put?token=SECRET-3&x")},
                                       {"id", jsonString("UP-8")},
                                       {"parameters", "{\"p\":\"SECRET-4\"}"}});
  const LogUploadResult result = uploadWithReplies({200, {}, slot}, {201, {}, ""});
  ASSERT_TRUE(result.ok) << result.messageEn;
  EXPECT_EQ("token=SECRET-3&x&p=SECRET-4", server_.requests().at(1).query());
  const std::string log = zr24_test::readFile(zr24_logging::Logger::instance().activeLogPath());
  EXPECT_NE(std::string::npos, log.find("url=" + server_.baseUrl() + "/put?token=***&x&p=*** | params=[p=***]"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("SECRET"));
}

TEST_F(LogUploadServiceTest, AnyTwoHundredStatusGivesTheSlot) {
  addLog("1C_2026-02-01.log", "line\n");
  const LogUploadResult accepted = uploadWithReplies({202, {}, slotJson()}, {201, {}, ""});
  EXPECT_TRUE(accepted.ok) << accepted.messageEn;
}

struct SlotFailureCase {
  const char* label;
  HttpsReply reply;
  const char* ru;
  const char* en;
};

// Each upload here stops after its slot request, so the reply index equals the number of requests
// so far. The size check after each case shows that no PUT went out. Slot texts end after the
// colon without the reply body, unlike the PUT texts later.
TEST_F(LogUploadServiceTest, SlotFailuresEndWith3403AndNoPut) {
  addLog("1C_2026-02-01.log", "line\n");
  const std::string headersError = "Не удалось разобрать headers ответа hub";
  const SlotFailureCase cases[] = {
      {"status 500", {500, {}, "internal"},
       "Не удалось получить слот загрузки логов (HTTP 500): ", "Failed to obtain upload slot (HTTP 500): "},
      {"status 404 with a slot body", {404, {}, slotJson()},
       "Не удалось получить слот загрузки логов (HTTP 404): ", "Failed to obtain upload slot (HTTP 404): "},
      {"slot without id", {200, {}, "{\"url\":\"https://h/p\"}"},
       "В ответе hub отсутствует поле id", "В ответе hub отсутствует поле id"},
      // 204 counts as success, but carries no body: the document is missing.
      {"status 204", {204, {}, ""}, "В ответе hub отсутствует поле url", "В ответе hub отсутствует поле url"},
      {"numeric header value", {200, {}, slotJson("{\"A\":1}")}, headersError.c_str(), headersError.c_str()},
      {"header line injected", {200, {}, slotJson("{\"A\":\"1\\r\\nX: 2\"}")}, nullptr, nullptr},
      {"header name that is no token", {200, {}, slotJson("{\"Host: evil.example\":\"x\"}")},
       headersError.c_str(), headersError.c_str()},
      {"bad parameters", {200, {}, slotJson("{}", "{\"a\":[1]}")},
       "Не удалось разобрать parameters ответа hub", "Не удалось разобрать parameters ответа hub"},
  };
  int sent = 0;
  for (const SlotFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    HttpsReply reply = c.reply;
    if (c.ru == nullptr) {
      // JSON escapes are not decoded, so raw CR LF stand in the document itself.
      reply.body = slotJson("{\"A\":\"1\r\nX-Injected: 2\"}");
    }
    ASSERT_TRUE(server_.setReply(sent, reply));
    const LogUploadResult result = LogUploadService(client_).upload(uploadRequest());
    ++sent;
    expectFailure(result, 3403, c.ru != nullptr ? c.ru : headersError, c.en != nullptr ? c.en : headersError);
    ASSERT_EQ(static_cast<std::size_t>(sent), server_.requests().size()) << "a put was sent";
  }
}

TEST_F(LogUploadServiceTest, SlotRequestWithoutAnAnswerIs3403WithStatusZero) {
  addLog("1C_2026-02-01.log", "line\n");
  LogUploadRequest request = uploadRequest();
  request.baseUrl = "https://127.0.0.1:" + std::to_string(closedLoopbackPort());
  expectFailure(LogUploadService(client_).upload(request), 3403,
                "Не удалось получить слот загрузки логов (HTTP 0): Couldn't connect to server",
                "Failed to obtain upload slot (HTTP 0): Couldn't connect to server");

  // A hub whose certificate the system's store does not know is not talked to.
  const auto systemTrust = std::shared_ptr<zr24_net::IHttpClient>(zr24_net::createDefaultHttpClient());
  expectFailure(LogUploadService(systemTrust).upload(uploadRequest()), 3403,
                "Не удалось получить слот загрузки логов (HTTP 0): SSL peer certificate or SSH remote key was not OK",
                "Failed to obtain upload slot (HTTP 0): SSL peer certificate or SSH remote key was not OK");
  // The TLS handshake fails before any HTTP request, so the server records nothing. Together with
  // the closed port, this leaves zero requests.
  EXPECT_EQ(0U, server_.requests().size());
}

TEST_F(LogUploadServiceTest, TrailingSlashOfTheBaseUrlIsKept) {
  addLog("1C_2026-02-01.log", "line\n");
  LogUploadRequest request = uploadRequest();
  request.baseUrl += "/";
  ASSERT_TRUE(server_.setReply(0, {500, {}, ""}));
  LogUploadService(client_).upload(request);
  ASSERT_EQ(1U, server_.requests().size());
  // The base URL and the path are joined without removing the slash, which gives a double slash.
  // Reply 500 ends the upload after this one request.
  EXPECT_EQ("//zefa/upload/v1", server_.requests()[0].path());
}

struct PutFailureCase {
  const char* label;
  std::string slotUrl;  // empty: the test server
  HttpsReply put;
  std::string detail;   // what follows "(HTTP "
};

// Only 201 counts as a stored archive; 200 and 204 fail too. The failure text carries the status
// and the reply body.
TEST_F(LogUploadServiceTest, PutFailuresEndWith3404) {
  addLog("1C_2026-02-01.log", "line\n");
  const std::string closed = "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/put";
  const PutFailureCase cases[] = {
      {"status 200 is not enough", "", {200, {}, "stored, maybe"}, "200): stored, maybe"},
      {"status 204 is not enough", "", {204, {}, ""}, "204): "},
      {"status 500 without a body", "", {500, {}, ""}, "500): "},
      {"status 403 with a body", "", {403, {}, "<Error>AccessDenied</Error>"}, "403): <Error>AccessDenied</Error>"},
      {"refused connection", closed, {}, "0): Couldn't connect to server"},
      {"slot URL of another scheme", "file:///etc/hostname", {}, "0): Unsupported protocol"},
  };
  // Start index of each case's replies. When the PUT never reaches the server, the count grows by
  // one and the next case's slot reply overwrites the unused PUT reply. The four full cases use
  // indices 0 to 7, and the refused and file cases take 8 and 9.
  int next = 0;
  for (const PutFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string slot =
        c.slotUrl.empty() ? slotJson()
                          : jsonObject({{"url", jsonString(c.slotUrl)}, {"id", jsonString("1")}});
    ASSERT_TRUE(server_.setReply(next, {200, {}, slot}));
    ASSERT_TRUE(server_.setReply(next + 1, c.put));
    expectFailure(LogUploadService(client_).upload(uploadRequest()), 3404,
                  "Не удалось отправить архив логов (HTTP " + c.detail, "Failed to upload log archive (HTTP " + c.detail);
    next = static_cast<int>(server_.requests().size());
  }
  EXPECT_EQ(10, next);  // four slot requests with their puts, two without
}

TEST_F(LogUploadServiceTest, FailsBeforeAnyExchangeWithoutClientFilesOrArchive) {
  // A null client gives 3404 even though no logs exist yet, so the client is checked before the
  // files.
  expectFailure(LogUploadService(nullptr).upload(uploadRequest()), 3404, "HTTP-клиент не инициализирован",
                "HTTP client is not initialized");
  expectFailure(LogUploadService(client_).upload(uploadRequest()), 3401, "В каталоге логов нет файлов для отправки",
                "No log files found to upload");
  LogUploadRequest missing = uploadRequest();
  missing.logDir /= "missing";
  EXPECT_EQ(3401, LogUploadService(client_).upload(missing).errorCode);

  // A file too large for the archive's 32-bit fields: refused from its size, nothing sent.
  addLog("1C_2026-02-01.log", "line\n");
  const fs::path huge = addLog("1C_2026-02-02.log", "");
  std::error_code ec;
  // Makes a sparse file of 2^32 bytes. Where the file system refuses, this part is skipped instead
  // of failing.
  fs::resize_file(huge, 0x100000000ULL, ec);
  if (!ec) {
    const std::string text = "Файл 4 ГиБ или больше, ZIP без ZIP64 его не вмещает: " + huge.string();
    expectFailure(LogUploadService(client_).upload(uploadRequest()), 3402, text, text);
  }
  EXPECT_EQ(0U, server_.requests().size());
}

}  // namespace
