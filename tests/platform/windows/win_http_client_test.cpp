// WinHttpClient under wine against a plain-HTTP server in the test process, and against a
// Linux HTTPS server whose certificate the system does not trust.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "platform/windows/unix_host.h"
#include "platform/windows/winsock_peer.h"

namespace zr24_net {
namespace {

// Reads one request (head and Content-Length body) per connection, records it raw and
// answers with the reply given; a silent server reads and never answers.
class LoopbackHttpServer {
 public:
  // reply is sent raw, byte for byte, on every connection; silent makes each connection be read
  // and then held without an answer.
  explicit LoopbackHttpServer(std::string reply, bool silent = false)
      : reply_(std::move(reply)), silent_(silent) {}
  // stopping_ ends the accept loop, the read loop and the silent wait within one 50 ms select
  // limit. The thread is joined before the listener is closed, so it never polls a closed socket.
  ~LoopbackHttpServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  }

  // The zeroed port asks for any free one, and getsockname reads the chosen port back before the
  // thread starts, so baseUrl() is right once this returns true.
  bool start() {
    zr24_test::startWinsockForTests();
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
    port_ = ::ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A copy taken under the lock, since the server thread appends while a test reads.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Waits at most 50 ms, so every loop that polls through here checks stopping_ at least that
  // often; Winsock ignores select's first argument.
  static bool readable(SOCKET socket) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval limit{0, 50000};
    return ::select(0, &set, nullptr, nullptr, &limit) > 0;
  }

  // Connections are served one at a time: each is read, recorded, answered and closed before the
  // next accept. Shutting the send side before closing lets the client see the end of the reply.
  void run() {
    while (!stopping_) {
      if (!readable(listener_)) continue;
      const SOCKET connection = ::accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET) continue;
      std::string request = readRequest(connection);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (silent_) {
        while (!stopping_) ::Sleep(20);
      } else {
        ::send(connection, reply_.data(), static_cast<int>(reply_.size()), 0);
      }
      ::shutdown(connection, SD_SEND);
      ::closesocket(connection);
    }
  }

  // Reads until the head and the body its Content-Length names have arrived. wanted stays npos
  // until the blank line is seen: with the blank line at 120 and "Content-Length: 5", wanted is
  // 120 + 4 + 5 = 129. Without that header the body counts as empty.
  std::string readRequest(SOCKET connection) {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (!stopping_ && data.size() != wanted) {
      if (!readable(connection)) continue;
      const int count = ::recv(connection, buffer, sizeof(buffer), 0);
      // Zero means the client closed, below zero a socket error; either ends the request with what
      // was read so far.
      if (count <= 0) break;
      data.append(buffer, static_cast<std::size_t>(count));
      const std::size_t headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos && wanted == std::string::npos) {
        std::size_t bodyBytes = 0;
        const std::size_t at = data.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". Only a match inside the head counts, and the
        // match is case-sensitive.
        if (at != std::string::npos && at < headEnd) bodyBytes = std::stoul(data.substr(at + 16));
        wanted = headEnd + 4 + bodyBytes;
      }
    }
    return data;
  }

  std::string reply_;
  bool silent_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  // Atomic because the destructor writes it from the test thread while the server thread reads it.
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A full reply whose Content-Length is the body's size and which tells the client the connection
// closes.
std::string okReply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The sent request must show the query sorted by key, model before version, with the space and the
// Cyrillic letter percent-encoded as UTF-8. The headers must also follow key order rather than the
// order they were listed in.
TEST(WinHttpClient, GetSendsTheQueryTheHeadersInOrderAndTheUserAgent) {
  LoopbackHttpServer server(okReply("200 OK", "{\"id\":\"7\"}"));
  ASSERT_TRUE(server.start());
  HttpRequest request;
  request.url = server.baseUrl() + "/zefa/upload/v1";
  request.query = {{"version", "3.4.7.11"}, {"model", "DRIVER_1C Ж"}};
  request.headers = {{"X-B", "2"}, {"X-A", "1"}};
  request.timeoutSeconds = 10;
  const HttpResponse response = createDefaultHttpClient()->get(request);
  EXPECT_TRUE(response.ok) << response.error;
  EXPECT_EQ(200, response.statusCode);
  EXPECT_EQ("{\"id\":\"7\"}", response.body);
  ASSERT_EQ(1u, server.requests().size());
  const std::string sent = server.requests()[0];
  EXPECT_EQ(0u, sent.find("GET /zefa/upload/v1?model=DRIVER_1C%20%D0%96&version=3.4.7.11 HTTP/1.1\r\n"))
      << sent;
  EXPECT_NE(std::string::npos, sent.find("\r\nUser-Agent: Velantix ZR24 Driver/1.0\r\n")) << sent;
  const std::size_t a = sent.find("\r\nX-A: 1\r\n");
  const std::size_t b = sent.find("\r\nX-B: 2\r\n");
  ASSERT_NE(std::string::npos, a) << sent;
  ASSERT_NE(std::string::npos, b) << sent;
  EXPECT_LT(a, b) << "headers go out in map order";
}

// The URL's own query stays as written, %2B included, and the extra pair joins it after &. A 404
// still counts as an answer: ok, with an empty error. The body's zero and 0xFF bytes must reach
// the server intact, which is checked at the end of the raw request.
TEST(WinHttpClient, PutSendsTheWholeBodyAndA404IsAnAnswer) {
  LoopbackHttpServer server(okReply("404 Not Found", "no such slot"));
  ASSERT_TRUE(server.start());
  HttpRequest request;
  request.url = server.baseUrl() + "/slot/1?sig=a%2Bb";
  request.query = {{"x", "1"}};
  request.headers = {{"ETag", "\"abc\""}};
  request.body = {'P', 'K', 0, 0xFF, 3};
  request.timeoutSeconds = 10;
  const HttpResponse response = createDefaultHttpClient()->put(request);
  EXPECT_TRUE(response.ok) << response.error;
  EXPECT_EQ(404, response.statusCode);
  EXPECT_EQ("no such slot", response.body);
  EXPECT_EQ("", response.error);
  ASSERT_EQ(1u, server.requests().size());
  const std::string sent = server.requests()[0];
  EXPECT_EQ(0u, sent.find("PUT /slot/1?sig=a%2Bb&x=1 HTTP/1.1\r\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("\r\nContent-Length: 5\r\n")) << sent;
  EXPECT_NE(std::string::npos, sent.find("\r\nETag: \"abc\"\r\n")) << sent;
  EXPECT_EQ(std::string("PK\0\xFF\x03", 5), sent.substr(sent.size() - 5));
}

TEST(WinHttpClient, KeepsAResponseBodyUpToTheLimitOnly) {
  // One size at the limit, kept whole, and one byte over it, where the transfer is aborted and the
  // status and body are left empty.
  for (const std::size_t size : {kMaxHttpResponseBodyBytes, kMaxHttpResponseBodyBytes + 1}) {
    SCOPED_TRACE(size);
    LoopbackHttpServer server(okReply("200 OK", std::string(size, 'z')));
    ASSERT_TRUE(server.start());
    HttpRequest request;
    request.url = server.baseUrl() + "/";
    request.timeoutSeconds = 30;
    const HttpResponse response = createDefaultHttpClient()->get(request);
    if (size == kMaxHttpResponseBodyBytes) {
      EXPECT_TRUE(response.ok) << response.error;
      EXPECT_EQ(size, response.body.size());
    } else {
      EXPECT_FALSE(response.ok);
      EXPECT_EQ(0, response.statusCode);
      EXPECT_EQ("", response.body);
      EXPECT_EQ("HTTP response body larger than 16777216 bytes; transfer aborted", response.error);
    }
  }
}

// Each URL gets the same text and status 0 with no server behind it: no scheme, an empty URL, a
// 300-character host and a 2100-character path.
TEST(WinHttpClient, UrlsThatCannotBeSplitAreRefusedBeforeAnyExchange) {
  const std::string longHost(300, 'h');
  const std::string longPath(2100, 'p');
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"no scheme", "127.0.0.1/zefa"},
      {"empty", ""},
      {"host too long", "http://" + longHost + "/"},
      {"path too long", "http://127.0.0.1/" + longPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = c.url;
    request.timeoutSeconds = 2;
    const HttpResponse response = createDefaultHttpClient()->get(request);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(0, response.statusCode);
    EXPECT_EQ("Некорректный URL", response.error);
  }
}

// The silent server holds the connection past the 1 s time-out, and the port from unusedPort
// refuses the connection. Both end with the same text, so a time-out and a refusal are not told
// apart.
TEST(WinHttpClient, SilentServerAndRefusedConnectionFailWithoutAnAnswer) {
  LoopbackHttpServer server("", /*silent=*/true);
  ASSERT_TRUE(server.start());
  HttpRequest request;
  request.url = server.baseUrl() + "/";
  request.timeoutSeconds = 1;
  HttpResponse response = createDefaultHttpClient()->get(request);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  EXPECT_EQ("Ошибка отправки/получения WinHTTP", response.error);

  request.url = "http://127.0.0.1:" + std::to_string(zr24_test::WinsockPeer::unusedPort()) + "/";
  response = createDefaultHttpClient()->get(request);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ("Ошибка отправки/получения WinHTTP", response.error);
}

TEST(WinHttpClient, RefusesAServerWhoseCertificateTheSystemDoesNotTrust) {
  // A Linux HTTPS server (the Python server of the Linux tests) with a certificate made
  // here for 127.0.0.1 and signed by nobody the system trusts.
  const std::string folder = zr24_test::makeUnixTestFolder("win_http_self_signed");
  const std::string script =
      zr24_test::environmentValue("ZR24_SOURCE_DIR") + "/tests/fixtures/https_server/https_server.py";
  zr24_test::UnixBackgroundProcess server;
  std::string error;
  ASSERT_TRUE(server.start(
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null || exit 1\n"
      "exec python3 -u " + script + " . cert.pem key.pem",
      folder, folder + "/port.txt", &error))
      << error;
  ASSERT_TRUE(zr24_test::waitForLines(folder + "/port.txt", 1, 20000))
      << zr24_test::readUnixFile(folder + "/port.txt.err");
  const std::string port = zr24_test::readUnixFile(folder + "/port.txt");
  HttpRequest request;
  request.url = "https://127.0.0.1:" + port.substr(0, port.find('\n')) + "/zefa/upload/v1";
  request.timeoutSeconds = 10;
  const HttpResponse response = createDefaultHttpClient()->get(request);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(0, response.statusCode);
  // A refused certificate yields the same generic text as the other send and receive failures.
  EXPECT_EQ("Ошибка отправки/получения WinHTTP", response.error);
  // The handshake failed: no request reached the server.
  EXPECT_EQ(0, zr24_test::runUnixCommand("test ! -e " + folder + "/request-0.head"));
}

}  // namespace
}  // namespace zr24_net
