// "SendLogs" through the test host, on the test build of the add-in library whose log hub
// is a local HTTPS test hub: no hub at all, a successful upload shown in the host's message
// box with the model the hub was asked for, and a host without a message box.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "addin/log_window.h"
#include "fixtures/addin_host/addin_host.h"
#include "fixtures/https_server/local_https_server.h"

namespace {

using zr24_addin::tVariant;
using zr24_test::AddinHost;
using zr24_test::HttpsReply;
using zr24_test::LocalHttpsServer;
using zr24_test::LogWindow;
using zr24_test::VariantArray;

// Truncates and rewrites the file the test build of the add-in reads its log hub from: the base
// URL on the first line, the CA file on the second, so each test replaces whatever hub an earlier
// test set.
void pointHubAt(const std::string& baseUrl, const std::string& caFile) {
  std::ofstream out(ZR24_TEST_LOG_HUB_FILE, std::ios::trunc);
  out << baseUrl << "\n" << caFile << "\n";
}

// Turns each "%XX" into the byte it encodes and each '+' into a space, so "a%20b+c" becomes "a b
// c"; percent-encoded UTF-8 comes back as its bytes, which is how a model containing Cyrillic
// letters can be compared as plain UTF-8.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// Splits a query on '&' into name and decoded value; a piece without '=' is dropped and a repeated
// name keeps its last value, so an empty query or a trailing '&' adds nothing.
std::map<std::string, std::string> queryOf(const std::string& query) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos) {
      values[pair.substr(0, equals)] = percentDecoded(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return values;
}

class SendLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }
  // Runs SendLogs the way 1C does, through DoAdditionalAction, and insists the answer is typed
  // boolean before trusting its value.
  bool sendLogs() {
    VariantArray params(1);
    params.setString(0, u"SendLogs");
    tVariant result{};
    EXPECT_TRUE(host_.callFunc(u"DoAdditionalAction", params, &result));
    EXPECT_EQ(zr24_addin::kVtBool, result.type);
    return result.value.boolean;
  }
  // Queues two replies from request index first on: the upload slot, whose URL points back at this
  // server and whose id the add-in shows to the user, then 201 for the PUT of the archive; a
  // second upload must start at first + 2.
  void answerOneUpload(LocalHttpsServer& server, int first, const std::string& id) {
    const std::string slot = "{\"url\":\"" + server.baseUrl() + "/bucket/logs.zip\",\"id\":\"" + id +
                             "\",\"headers\":{\"Content-Type\":\"application/zip\"},"
                             "\"parameters\":{}}";
    ASSERT_TRUE(server.setReply(first, HttpsReply{200, {}, slot}));
    ASSERT_TRUE(server.setReply(first + 1, HttpsReply{201, {}, ""}));
  }
  AddinHost host_;
};

TEST_F(SendLogsTest, NoHubAnswering) {
  // Nothing listens on this port, so the slot request gets no HTTP status and the error text
  // reports HTTP 0 with code 3403.
  pointHubAt("https://127.0.0.1:" + std::to_string(zr24_test::closedLoopbackPort()), "");
  LogWindow window;
  EXPECT_FALSE(sendLogs());
  std::u16string text;
  EXPECT_EQ(3403, host_.lastError(&text));
  EXPECT_EQ(0u, text.find(u"Не удалось получить слот загрузки логов (HTTP 0): ")) << zr24_test::toU8(text);
  EXPECT_TRUE(host_.connection.messageBox.alerts.empty());
  // The settings of the connected registers are dumped first; here there are none.
  const auto dump = window.dailyLines("DriverCore", "KKT settings dump skipped");
  // Exactly one dump line, because with no register connected there are no settings to write.
  ASSERT_EQ(1u, dump.size());
  EXPECT_EQ("reason=no_sessions", dump[0].message);
}

TEST_F(SendLogsTest, UploadIsShownWithTheHubsNumberAndCarriesTheModel) {
  LocalHttpsServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  pointHubAt(server.baseUrl(), server.caFile());
  answerOneUpload(server, 0, "42");
  ASSERT_TRUE(sendLogs());
  EXPECT_EQ(0, host_.lastError(nullptr));
  // The alert carries the id the hub gave, 42, not a number the add-in chose.
  EXPECT_EQ(std::vector<std::u16string>{u"Лог с номером 42 был отправлен в поддержку"},
            host_.connection.messageBox.alerts);

  VariantArray settings(1);
  // The name is padded with spaces; the model sent later is "DRIVER_1C_Розница", so the padding is
  // trimmed before it joins the model.
  settings.setString(0, u"<ApplicationSettings ApplicationName=\"  Розница \" ApplicationVersion=\"2.3\"/>");
  tVariant result{};
  ASSERT_TRUE(host_.callFunc(u"SetApplicationInformation", settings, &result));
  ASSERT_TRUE(result.value.boolean);
  answerOneUpload(server, 2, "43");
  ASSERT_TRUE(sendLogs());
  EXPECT_EQ(u"Лог с номером 43 был отправлен в поддержку", host_.connection.messageBox.alerts.back());

  const auto requests = server.requests();
  // Two uploads of two requests each: indices 0 and 2 are the slot requests that carry the query,
  // 1 and 3 the uploads.
  ASSERT_EQ(4u, requests.size());
  const auto first = queryOf(requests[0].query());
  // Before SetApplicationInformation the model has no application suffix.
  EXPECT_EQ("DRIVER_1C", first.at("model"));
  EXPECT_EQ("3.4.7.11", first.at("version"));
  EXPECT_EQ("PUT", requests[1].method);
  EXPECT_EQ("DRIVER_1C_Розница", queryOf(requests[2].query()).at("model"));
  server.stop();
}

TEST_F(SendLogsTest, WithoutAMessageBoxOnlyAWarningIsWritten) {
  LocalHttpsServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  pointHubAt(server.baseUrl(), server.caFile());
  answerOneUpload(server, 0, "7");
  // With no message box offered, the upload still succeeds and only a warning with an empty
  // message is logged.
  host_.connection.offerMessageBox = false;
  LogWindow window;
  EXPECT_TRUE(sendLogs());
  EXPECT_TRUE(host_.connection.messageBox.alerts.empty());
  const auto warnings = window.dailyLines("Zr24AddInComponent", "Alert недоступен: IMsgBox не получен");
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("", warnings[0].message);
  server.stop();
}

}  // namespace
