/*
 * Runs the libcurl-based client against a local HTTPS server that records each request it receives
 * and answers with replies set by index. The tests check what the server saw: method, target with
 * encoded query, headers and exact body bytes. They also check what the client reports in
 * HttpResponse. Any received answer is ok with its status and body. Transport failures, an
 * oversized body, exhausted memory, a timeout, a refused scheme or an untrusted certificate give
 * ok false, status 0 and an error text. The linked failing allocator makes allocations fail on
 * demand.
 */
#include "net/http_client_curl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "failing_allocator.h"
#include "fixtures/https_server/local_https_server.h"
#include "net/http_client.h"

namespace {

using zr24_net::CurlHttpClient;
using zr24_net::HttpRequest;
using zr24_net::HttpResponse;
using zr24_test::HttpsReply;
using zr24_test::LocalHttpsServer;

using zr24_test::closedLoopbackPort;

class HttpClientTest : public ::testing::Test {
 protected:
  // The server starts before each test, and a failed start stops the test with the server's error
  // text.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
  }

  // Builds a request for a path on this test's server with a 20-second timeout.
  HttpRequest request(const std::string& path) const {
    HttpRequest r;
    r.url = server_.baseUrl() + path;
    r.timeoutSeconds = 20;
    return r;
  }

  LocalHttpsServer server_;
};

// The client under test trusts the test CA; it is made after the server has made it.
class TrustingClientTest : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    // The CA file exists only once the server has started, so the client is made after the base
    // SetUp.
    trusting_ = std::make_unique<CurlHttpClient>(server_.caFile());
  }
  std::unique_ptr<CurlHttpClient> trusting_;
};

TEST_F(TrustingClientTest, GetSendsQueryHeadersAndUserAgent) {
  ASSERT_TRUE(server_.setReply(0, {200, {{"Content-Type", "application/json"}}, "{\"ok\":1}"}));
  HttpRequest get = request("/zefa/upload/v1");
  // The query goes out sorted by name, model before version. Non-ASCII bytes and spaces are
  // percent-encoded, with a space as %20.
  get.query = {{"version", "3.4.7.11"}, {"model", "DRIVER_1C_ЖК 1"}};
  get.headers = {{"X-Two", "2"}, {"X-One", "value with spaces"}};
  get.body = {'n', 'o'};  // a GET sends no body
  const HttpResponse response = trusting_->get(get);
  ASSERT_TRUE(response.ok) << response.error;
  EXPECT_EQ(200, response.statusCode);
  EXPECT_EQ("{\"ok\":1}", response.body);
  EXPECT_EQ("", response.error);

  const auto requests = server_.requests();
  ASSERT_EQ(1U, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("/zefa/upload/v1?model=DRIVER_1C_%D0%96%D0%9A%201&version=3.4.7.11", requests[0].target);
  EXPECT_EQ("value with spaces", requests[0].header("X-One"));
  EXPECT_EQ("2", requests[0].header("X-Two"));
  // The client adds this User-Agent on its own; the next test shows it also adds Accept.
  EXPECT_EQ("Velantix ZR24 Driver/1.0", requests[0].header("User-Agent"));
  EXPECT_EQ("", requests[0].body);
}

TEST_F(TrustingClientTest, EmptyQueryAndHeadersAddNothing) {
  const HttpResponse response = trusting_->get(request("/plain"));
  ASSERT_TRUE(response.ok) << response.error;
  const auto requests = server_.requests();
  ASSERT_EQ(1U, requests.size());
  EXPECT_EQ("/plain", requests[0].target);
  std::set<std::string> names;
  for (const auto& header : requests[0].headers) names.insert(header.first);
  // Without query or extra headers, the GET carries exactly Host, User-Agent and Accept.
  EXPECT_EQ((std::set<std::string>{"Host", "User-Agent", "Accept"}), names);
}

// Any received answer is ok with its status and body; the caller judges the status. A
// redirect is not followed.
TEST_F(TrustingClientTest, ReportsEveryReceivedStatusWithItsBody) {
  const HttpsReply replies[] = {
      {404, {}, "not here"},
      {500, {}, std::string("fault\0with zero", 15)},
      {301, {{"Location", "/elsewhere"}}, "moved"},
      {204, {}, ""},
      {403, {}, ""},
  };
  for (std::size_t i = 0; i < std::size(replies); ++i) {
    SCOPED_TRACE(replies[i].status);
    // Each loop pass sends exactly one request, so reply index i answers the i-th request.
    ASSERT_TRUE(server_.setReply(static_cast<int>(i), replies[i]));
    const HttpResponse response = trusting_->get(request("/status"));
    EXPECT_TRUE(response.ok) << response.error;
    EXPECT_EQ(replies[i].status, response.statusCode);
    EXPECT_EQ(replies[i].body, response.body);
    EXPECT_EQ("", response.error);
  }
  EXPECT_EQ(std::size(replies), server_.requests().size());
}

TEST_F(TrustingClientTest, PutSendsEveryByteOfTheBody) {
  std::mt19937 random(7);
  std::string payload(300000, '\0');
  // Only every third byte is random and the rest stay zero, so zero bytes inside the body are
  // checked as well.
  for (std::size_t i = 0; i < payload.size(); i += 3) payload[i] = static_cast<char>(random());
  ASSERT_TRUE(server_.setReply(0, {201, {}, std::string("\0created\0", 9)}));
  HttpRequest put = request("/upload");
  // The "/" in a parameter value is expected as %2F in the target.
  put.query = {{"sig", "a/b"}};
  put.headers = {{"ETag", "abc"}};
  put.body.assign(payload.begin(), payload.end());
  const HttpResponse response = trusting_->put(put);
  ASSERT_TRUE(response.ok) << response.error;
  EXPECT_EQ(201, response.statusCode);
  EXPECT_EQ(std::string("\0created\0", 9), response.body);

  HttpRequest empty = request("/empty");
  // A PUT without a body still sends Content-Length 0.
  ASSERT_TRUE(trusting_->put(empty).ok);

  const auto requests = server_.requests();
  ASSERT_EQ(2U, requests.size());
  EXPECT_EQ("PUT", requests[0].method);
  EXPECT_EQ("/upload?sig=a%2Fb", requests[0].target);
  EXPECT_EQ("abc", requests[0].header("ETag"));
  EXPECT_EQ(std::to_string(payload.size()), requests[0].header("Content-Length"));
  EXPECT_TRUE(requests[0].body == payload) << "the body arrived changed";
  EXPECT_EQ("PUT", requests[1].method);
  EXPECT_EQ("0", requests[1].header("Content-Length"));
  EXPECT_EQ("", requests[1].body);
}

// A body up to the limit is kept whole; one byte more ends the exchange as no response,
// without the partial body, so a hub gone wrong cannot fill the driver's memory.
TEST_F(TrustingClientTest, KeepsAResponseBodyUpToTheLimitOnly) {
  const std::size_t limit = zr24_net::kMaxHttpResponseBodyBytes;
  // 16 << 20 equals 16777216, the number that appears in the error text below.
  EXPECT_EQ(16U << 20, limit);
  const std::size_t sizes[] = {limit, limit + 1};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::string body(sizes[i], 'z');
    ASSERT_TRUE(server_.setReply(static_cast<int>(i), {200, {}, body}));
    const HttpResponse response = trusting_->get(request("/big"));
    if (sizes[i] <= limit) {
      EXPECT_TRUE(response.ok) << response.error;
      EXPECT_EQ(200, response.statusCode);
      EXPECT_TRUE(response.body == body) << "body of " << response.body.size() << " bytes";
    } else {
      EXPECT_FALSE(response.ok);
      EXPECT_EQ(0, response.statusCode);
      EXPECT_TRUE(response.body.empty()) << "body of " << response.body.size() << " bytes";
      EXPECT_EQ("HTTP response body larger than 16777216 bytes; transfer aborted", response.error);
    }
  }
}

// Memory that runs out while the body arrives ends the exchange with a text; the failure
// never travels through libcurl as an exception.
TEST_F(TrustingClientTest, EndsTheTransferWhenTheBodyCannotBeStored) {
  ASSERT_TRUE(server_.setReply(0, {200, {}, std::string(4 << 20, 'm')}));
  const HttpRequest get = request("/big");
  // While this is set, every allocation of 1 MiB or more fails, so the 4 MiB body cannot be
  // stored. It is reset right after the call so the checks that follow can allocate.
  zr24_test::g_failAllocationsFrom = 1 << 20;
  HttpResponse response;
  EXPECT_NO_THROW(response = trusting_->get(get));
  zr24_test::g_failAllocationsFrom = 0;
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  EXPECT_TRUE(response.body.empty()) << "body of " << response.body.size() << " bytes";
  EXPECT_EQ("Out of memory for the HTTP response body; transfer aborted", response.error);
}

TEST_F(TrustingClientTest, GivesUpWhenTheServerDoesNotAnswerInTime) {
  HttpsReply hang;
  hang.mode = HttpsReply::Mode::kHang;
  ASSERT_TRUE(server_.setReply(0, hang));
  HttpRequest get = request("/slow");
  // One second bounds the wait on a server that never answers.
  get.timeoutSeconds = 1;
  const HttpResponse response = trusting_->get(get);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  EXPECT_EQ("Timeout was reached", response.error);
}

TEST_F(TrustingClientTest, RefusesSchemesOtherThanHttpAndHttps) {
  // Each scheme must be refused before any transfer, with some non-empty error; no fixed text is
  // required.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/x"}) {
    SCOPED_TRACE(url);
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 5;
    const HttpResponse response = trusting_->get(r);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(0, response.statusCode);
    EXPECT_EQ("", response.body);
    EXPECT_FALSE(response.error.empty());
  }
  EXPECT_EQ(0U, server_.requests().size());
}

TEST_F(HttpClientTest, RefusedConnectionIsNoResponse) {
  CurlHttpClient client;
  HttpRequest r;
  // Nothing listens on this loopback port, so the connection fails before any TLS exchange.
  r.url = "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x";
  r.timeoutSeconds = 5;
  const HttpResponse response = client.put(r);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  EXPECT_EQ("Couldn't connect to server", response.error);
}

// The system's store does not know the test CA, so the default client must refuse the
// server; so must a client that trusts some other CA.
TEST_F(HttpClientTest, RefusesACertificateItDoesNotTrust) {
  // The default client relies only on the system's trust store.
  const std::unique_ptr<zr24_net::IHttpClient> system = zr24_net::createDefaultHttpClient();
  const HttpResponse response = system->get(request("/x"));
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  EXPECT_EQ("SSL peer certificate or SSH remote key was not OK", response.error);

  // A second server makes its own CA; trusting that CA must still fail against server_.
  LocalHttpsServer other;
  std::string error;
  ASSERT_TRUE(other.start(&error)) << error;
  CurlHttpClient trustsOther(other.caFile());
  const HttpResponse fromOther = trustsOther.get(request("/x"));
  EXPECT_FALSE(fromOther.ok);
  EXPECT_EQ("SSL peer certificate or SSH remote key was not OK", fromOther.error);
  // Neither refused handshake reaches the request stage, so server_ records nothing.
  EXPECT_EQ(0U, server_.requests().size());
}

}  // namespace
