// The HTTP client of the Android build: java.net.URL and HttpURLConnection driven through
// JNI on the calling thread (attached to the VM when it was not). The platform's HTTP
// stack checks certificates and host names itself; nothing here loosens that.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "net/http_client.h"
#include "net/url_encode.h"
#include "platform/android/jni_binding.h"

namespace zr24_net {
namespace {

using zr24_android::clearPendingException;
using zr24_android::LocalFrame;

constexpr char kUserAgent[] = "Velantix ZR24 Driver/1.0";
constexpr char kNoJniEnvError[] = "JNIEnv недоступен для HTTP";
constexpr char kNoJniStringsError[] = "Не удалось создать JNI-строки";
constexpr char kOpenConnectionError[] = "openConnection failed";
constexpr char kOutputStreamError[] = "getOutputStream failed";
constexpr char kJavaExceptionError[] = "Исключение Java при HTTP-запросе";
constexpr char kBodyTooLargeError[] =
    "HTTP response body larger than 16777216 bytes; transfer aborted";
static_assert(kMaxHttpResponseBodyBytes == 16777216, "the text above names the limit");

// Every local reference of one request lives in one frame; a few more than it makes.
constexpr jint kRequestLocalReferences = 32;

// HttpURLConnection takes its time-outs as int milliseconds.
jint toMilliseconds(std::int64_t seconds) {
  if (seconds <= 0) return 0;
  if (seconds >= INT_MAX / 1000) return INT_MAX;
  return static_cast<jint>(seconds * 1000);
}

// One request over one connection. Each Java step is followed by an exception check: a
// pending exception is described, cleared and ends the exchange with the Java exception
// text, so the thread returns to the driver with nothing pending. A connection that was
// opened is disconnected on every path.
class JavaExchange {
 public:
  JavaExchange(JNIEnv* env, HttpResponse* response) : env_(env), response_(response) {}
  ~JavaExchange() {
    if (connection_ == nullptr) return;
    if (jmethodID disconnect = method(connectionClass_, "disconnect", "()V")) {
      env_->CallVoidMethod(connection_, disconnect);
    }
    clearPendingException(env_);
  }
  JavaExchange(const JavaExchange&) = delete;
  JavaExchange& operator=(const JavaExchange&) = delete;

  bool open(const std::string& url);
  bool configure(jstring method, const HttpRequest& request);
  bool sendBody(const std::vector<std::uint8_t>& body);
  bool readResponse();

 private:
  // Records the failure text unless one is already there; always false.
  bool fail(const char* text) {
    if (response_->error.empty()) response_->error = text;
    return false;
  }
  // True when a Java exception was pending (now described and cleared).
  bool raised() { return clearPendingException(env_, true); }
  jmethodID method(jclass owner, const char* name, const char* signature) {
    if (owner == nullptr) return nullptr;
    jmethodID id = env_->GetMethodID(owner, name, signature);
    return clearPendingException(env_) ? nullptr : id;
  }
  jclass findClass(const char* name) {
    jclass found = env_->FindClass(name);
    return clearPendingException(env_, true) ? nullptr : found;
  }
  bool callVoid(jmethodID id, jint value);
  bool setRequestProperty(jmethodID setter, const std::string& name, const std::string& value);
  std::string readStreamFully(jobject stream, bool* tooLarge);

  JNIEnv* env_;
  HttpResponse* response_;
  jclass connectionClass_ = nullptr;
  jobject connection_ = nullptr;
};

bool JavaExchange::open(const std::string& url) {
  jstring urlText = env_->NewStringUTF(url.c_str());
  if (urlText == nullptr) {
    clearPendingException(env_);
    return fail(kNoJniStringsError);
  }
  jclass urlClass = findClass("java/net/URL");
  jmethodID constructor = method(urlClass, "<init>", "(Ljava/lang/String;)V");
  if (constructor == nullptr) return fail(kJavaExceptionError);
  jobject urlObject = env_->NewObject(urlClass, constructor, urlText);
  if (raised()) return fail(kJavaExceptionError);  // a malformed URL
  if (urlObject == nullptr) return false;
  jmethodID openConnection = method(urlClass, "openConnection", "()Ljava/net/URLConnection;");
  if (openConnection == nullptr) return fail(kJavaExceptionError);
  jobject connection = env_->CallObjectMethod(urlObject, openConnection);
  if (raised()) return fail(kJavaExceptionError);
  if (connection == nullptr) return fail(kOpenConnectionError);
  connectionClass_ = findClass("java/net/HttpURLConnection");
  if (connectionClass_ == nullptr) return fail(kJavaExceptionError);
  if (!env_->IsInstanceOf(connection, connectionClass_)) {
    // A scheme other than http or https ("file:", "jar:"): no HTTP connection to drive.
    return fail(kOpenConnectionError);
  }
  connection_ = connection;
  return true;
}

bool JavaExchange::callVoid(jmethodID id, jint value) {
  if (id == nullptr) return fail(kJavaExceptionError);
  env_->CallVoidMethod(connection_, id, value);
  return raised() ? fail(kJavaExceptionError) : true;
}

bool JavaExchange::setRequestProperty(jmethodID setter, const std::string& name,
                                      const std::string& value) {
  jstring nameText = env_->NewStringUTF(name.c_str());
  if (nameText == nullptr) return raised(), fail(kJavaExceptionError);
  jstring valueText = env_->NewStringUTF(value.c_str());
  if (valueText == nullptr) {
    env_->DeleteLocalRef(nameText);
    return raised(), fail(kJavaExceptionError);
  }
  env_->CallVoidMethod(connection_, setter, nameText, valueText);
  env_->DeleteLocalRef(nameText);
  env_->DeleteLocalRef(valueText);
  // The platform refuses a name or value that would break the request (a line break).
  return raised() ? fail(kJavaExceptionError) : true;
}

bool JavaExchange::configure(jstring methodText, const HttpRequest& request) {
  const jint timeout = toMilliseconds(request.timeoutSeconds);
  if (!callVoid(method(connectionClass_, "setConnectTimeout", "(I)V"), timeout) ||
      !callVoid(method(connectionClass_, "setReadTimeout", "(I)V"), timeout)) {
    return false;
  }
  jmethodID setRequestMethod =
      method(connectionClass_, "setRequestMethod", "(Ljava/lang/String;)V");
  if (setRequestMethod == nullptr) return fail(kJavaExceptionError);
  env_->CallVoidMethod(connection_, setRequestMethod, methodText);
  if (raised()) return fail(kJavaExceptionError);
  if (!callVoid(method(connectionClass_, "setInstanceFollowRedirects", "(Z)V"), JNI_TRUE) ||
      !callVoid(method(connectionClass_, "setUseCaches", "(Z)V"), JNI_FALSE)) {
    return false;
  }
  jmethodID setter =
      method(connectionClass_, "setRequestProperty", "(Ljava/lang/String;Ljava/lang/String;)V");
  if (setter == nullptr) return fail(kJavaExceptionError);
  if (!setRequestProperty(setter, "User-Agent", kUserAgent)) return false;
  for (const auto& [name, value] : request.headers) {
    if (!setRequestProperty(setter, name, value)) return false;
  }
  return true;
}

bool JavaExchange::sendBody(const std::vector<std::uint8_t>& body) {
  if (body.size() > static_cast<std::size_t>(INT_MAX)) return fail(kJavaExceptionError);
  const auto length = static_cast<jint>(body.size());
  if (!callVoid(method(connectionClass_, "setDoOutput", "(Z)V"), JNI_TRUE) ||
      !callVoid(method(connectionClass_, "setFixedLengthStreamingMode", "(I)V"), length)) {
    return false;
  }
  jmethodID getOutputStream =
      method(connectionClass_, "getOutputStream", "()Ljava/io/OutputStream;");
  if (getOutputStream == nullptr) return fail(kJavaExceptionError);
  jobject stream = env_->CallObjectMethod(connection_, getOutputStream);
  if (raised()) return fail(kJavaExceptionError);
  if (stream == nullptr) return fail(kOutputStreamError);
  if (body.empty()) return true;

  jbyteArray bytes = env_->NewByteArray(length);
  if (bytes == nullptr) return raised(), fail(kJavaExceptionError);
  env_->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(body.data()));
  jclass streamClass = findClass("java/io/OutputStream");
  jmethodID write = method(streamClass, "write", "([B)V");
  jmethodID flush = method(streamClass, "flush", "()V");
  if (write == nullptr || flush == nullptr) return fail(kJavaExceptionError);
  env_->CallVoidMethod(stream, write, bytes);
  env_->DeleteLocalRef(bytes);
  if (raised()) return fail(kJavaExceptionError);
  env_->CallVoidMethod(stream, flush);
  return raised() ? fail(kJavaExceptionError) : true;
}

// Reads the stream to its end one byte at a time; a Java exception ends the reading and
// keeps what was read. Stops early, with tooLarge set, past the body limit.
std::string JavaExchange::readStreamFully(jobject stream, bool* tooLarge) {
  std::string body;
  jclass inputClass = findClass("java/io/InputStream");
  jmethodID read = method(inputClass, "read", "()I");
  if (read == nullptr) return body;
  for (;;) {
    const jint next = env_->CallIntMethod(stream, read);
    if (raised() || next < 0) break;
    if (body.size() >= kMaxHttpResponseBodyBytes) {
      *tooLarge = true;
      break;
    }
    body.push_back(static_cast<char>(next));
  }
  env_->DeleteLocalRef(inputClass);
  return body;
}

bool JavaExchange::readResponse() {
  jmethodID getResponseCode = method(connectionClass_, "getResponseCode", "()I");
  if (getResponseCode == nullptr) return fail(kJavaExceptionError);
  const jint status = env_->CallIntMethod(connection_, getResponseCode);
  if (raised()) return fail(kJavaExceptionError);  // no answer, time-out, refusal, TLS
  response_->statusCode = status;

  // An error status raises on the input stream; its body is on the error stream.
  jobject stream = nullptr;
  if (jmethodID getInputStream =
          method(connectionClass_, "getInputStream", "()Ljava/io/InputStream;")) {
    stream = env_->CallObjectMethod(connection_, getInputStream);
    if (clearPendingException(env_)) stream = nullptr;
  }
  if (stream == nullptr) {
    if (jmethodID getErrorStream =
            method(connectionClass_, "getErrorStream", "()Ljava/io/InputStream;")) {
      stream = env_->CallObjectMethod(connection_, getErrorStream);
      if (clearPendingException(env_)) stream = nullptr;
    }
  }
  if (stream != nullptr) {
    bool tooLarge = false;
    response_->body = readStreamFully(stream, &tooLarge);
    if (tooLarge) {
      response_->body.clear();
      response_->statusCode = 0;
      return fail(kBodyTooLargeError);
    }
  }
  response_->ok = true;
  return true;
}

class AndroidHttpClient final : public IHttpClient {
 public:
  HttpResponse get(const HttpRequest& request) override { return send("GET", request); }
  HttpResponse put(const HttpRequest& request) override { return send("PUT", request); }

 private:
  HttpResponse send(const char* method, const HttpRequest& request) const;
};

HttpResponse AndroidHttpClient::send(const char* method, const HttpRequest& request) const {
  HttpResponse response;
  JNIEnv* env = zr24_android::getJniEnv();
  if (env == nullptr) {
    response.error = kNoJniEnvError;
    return response;
  }
  LocalFrame frame(env, kRequestLocalReferences);
  if (!frame.pushed()) {
    response.error = kJavaExceptionError;
    return response;
  }
  const std::string url = appendQueryString(request.url, request.query);
  jstring methodText = env->NewStringUTF(method);
  if (methodText == nullptr) {
    clearPendingException(env);
    response.error = kNoJniStringsError;
    return response;
  }
  {
    JavaExchange exchange(env, &response);
    const bool withBody = !request.body.empty() || std::string_view(method) == "PUT";
    if (exchange.open(url) && exchange.configure(methodText, request) &&
        (!withBody || exchange.sendBody(request.body))) {
      exchange.readResponse();
    }
  }  // the connection is disconnected here, whatever happened
  return response;
}

}  // namespace

std::unique_ptr<IHttpClient> createDefaultHttpClient() {
  return std::make_unique<AndroidHttpClient>();
}

}  // namespace zr24_net
