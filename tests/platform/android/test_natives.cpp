// Native methods of the Java test host (class zr24test.AndroidNatives): they call the
// Android layer the way the driver does, on the thread and with the environment the test
// chooses. Built into the test copy of the Android library only.
#include <jni.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "addin/document_mark_folder.h"
#include "logging/logger.h"
#include "net/http_client.h"
#include "platform/android/jni_binding.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void JNI_OnUnload(JavaVM* vm, void* reserved);

namespace {

std::string toString(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  const char* characters = env->GetStringUTFChars(text, nullptr);
  std::string result = characters != nullptr ? characters : "";
  if (characters != nullptr) env->ReleaseStringUTFChars(text, characters);
  return result;
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string envText(JNIEnv* env) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(env)));
  return text;
}

// Runs work on a new native thread, which the driver attaches to the VM for good; the test
// detaches it before the thread ends, as the VM requires of a thread that exits.
template <typename Work>
void onNativeThread(JNIEnv* env, Work work) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  std::thread worker([vm, &work] {
    work();
    JNIEnv* attached = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&attached), JNI_VERSION_1_6) == JNI_OK) {
      vm->DetachCurrentThread();
    }
  });
  worker.join();
}

jobjectArray toStringArray(JNIEnv* env, const std::vector<std::string>& items) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(items.size()), stringClass, nullptr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    jstring item = env->NewStringUTF(items[i].c_str());
    env->SetObjectArrayElement(array, static_cast<jsize>(i), item);
    env->DeleteLocalRef(item);
  }
  return array;
}

}  // namespace

extern "C" {

// On a new native thread: getJniEnv twice, then a class lookup with the environment it
// gave. Answers {first env, second env, class found} as texts ("" for a null env).
JNIEXPORT jobjectArray JNICALL Java_zr24test_AndroidNatives_envOnNativeThread(JNIEnv* env, jclass) {
  std::vector<std::string> result(3);
  onNativeThread(env, [&result] {
    JNIEnv* first = zr24_android::getJniEnv();
    JNIEnv* second = zr24_android::getJniEnv();
    result[0] = first != nullptr ? envText(first) : "";
    result[1] = second != nullptr ? envText(second) : "";
    if (second != nullptr) {
      jclass found = second->FindClass("zr24test/AndroidNatives");
      result[2] = found != nullptr ? "found" : "missing";
      if (found != nullptr) second->DeleteLocalRef(found);
      zr24_android::clearPendingException(second);
    }
  });
  return toStringArray(env, result);
}

JNIEXPORT jstring JNICALL Java_zr24test_AndroidNatives_envOnThisThread(JNIEnv* env, jclass) {
  JNIEnv* got = zr24_android::getJniEnv();
  return env->NewStringUTF(got != nullptr ? envText(got).c_str() : "");
}

// Forgets the VM as an unload would, asks for an environment, then stores the VM again.
JNIEXPORT jboolean JNICALL Java_zr24test_AndroidNatives_envAfterUnload(JNIEnv* env, jclass) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  JNI_OnUnload(vm, nullptr);
  const bool none = zr24_android::getJniEnv() == nullptr;
  JNI_OnLoad(vm, nullptr);
  return none ? JNI_TRUE : JNI_FALSE;
}

// The directory lookup on a native thread of its own, as when the driver's first log line
// comes from a thread the VM has never seen.
JNIEXPORT jstring JNICALL Java_zr24test_AndroidNatives_resolveLogDirectory(JNIEnv* env, jclass) {
  std::string path;
  onNativeThread(env, [&path] { path = zr24_logging::resolveDefaultLogDirectory().string(); });
  return env->NewStringUTF(path.c_str());
}

// The mark folder lookup on a native thread of its own, as the facade asks it when it makes
// the driver.
JNIEXPORT jstring JNICALL Java_zr24test_AndroidNatives_markFolder(JNIEnv* env, jclass) {
  std::string path;
  onNativeThread(env, [&path] { path = zr24_addin::documentMarkFolder().string(); });
  return env->NewStringUTF(path.c_str());
}

JNIEXPORT jstring JNICALL Java_zr24test_AndroidNatives_loggerDirectory(JNIEnv* env, jclass) {
  std::string path;
  onNativeThread(env, [&path] { path = zr24_logging::Logger::instance().logDirectory().string(); });
  return env->NewStringUTF(path.c_str());
}

JNIEXPORT void JNICALL Java_zr24test_AndroidNatives_log(JNIEnv* env, jclass, jint level,
                                                        jstring component, jstring function,
                                                        jstring message) {
  zr24_logging::Logger::instance().log(static_cast<zr24_logging::LogLevel>(level),
                                       toString(env, component), toString(env, function),
                                       toString(env, message));
}

JNIEXPORT void JNICALL Java_zr24test_AndroidNatives_setDriverLogLevel(JNIEnv*, jclass, jint level) {
  zr24_logging::Logger::instance().setDriverLogLevel(level);
}

// One exchange of the Android HTTP client on a native thread. headers: name, value, ...
// Answers {ok, status, error, body as hex}.
JNIEXPORT jobjectArray JNICALL Java_zr24test_AndroidNatives_http(JNIEnv* env, jclass,
                                                                 jstring method, jstring url,
                                                                 jobjectArray headers,
                                                                 jbyteArray body, jint timeout) {
  zr24_net::HttpRequest request;
  request.url = toString(env, url);
  const jsize headerItems = headers != nullptr ? env->GetArrayLength(headers) : 0;
  for (jsize i = 0; i + 1 < headerItems; i += 2) {
    auto name = static_cast<jstring>(env->GetObjectArrayElement(headers, i));
    auto value = static_cast<jstring>(env->GetObjectArrayElement(headers, i + 1));
    request.headers[toString(env, name)] = toString(env, value);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(value);
  }
  if (body != nullptr) {
    request.body.resize(static_cast<std::size_t>(env->GetArrayLength(body)));
    env->GetByteArrayRegion(body, 0, static_cast<jsize>(request.body.size()),
                            reinterpret_cast<jbyte*>(request.body.data()));
  }
  request.timeoutSeconds = timeout;
  const bool isPut = toString(env, method) == "PUT";

  zr24_net::HttpResponse response;
  onNativeThread(env, [&] {
    auto client = zr24_net::createDefaultHttpClient();
    response = isPut ? client->put(request) : client->get(request);
    // Nothing may be left pending on the driver's thread.
    JNIEnv* mine = zr24_android::getJniEnv();
    if (mine != nullptr && mine->ExceptionCheck()) response.error += " [exception pending]";
  });
  return toStringArray(env, {response.ok ? "true" : "false", std::to_string(response.statusCode),
                             response.error, hex(response.body)});
}

// Many exchanges on one attached thread: local references that a request failed to release
// would pile up there (the VM's checks report it). Answers the number that were ok.
JNIEXPORT jint JNICALL Java_zr24test_AndroidNatives_httpRepeated(JNIEnv* env, jclass, jstring url,
                                                                 jint times) {
  zr24_net::HttpRequest request;
  request.url = toString(env, url);
  request.headers = {{"X-One", "1"}, {"X-Two", "2"}};
  request.timeoutSeconds = 10;
  jint ok = 0;
  onNativeThread(env, [&] {
    auto client = zr24_net::createDefaultHttpClient();
    for (jint i = 0; i < times; ++i) {
      if (client->get(request).ok) ++ok;
    }
  });
  return ok;
}

}  // extern "C"
