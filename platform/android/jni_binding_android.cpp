#include <android/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "platform/android/jni_binding.h"

namespace zr24_android {
namespace {

constexpr char kTraceTag[] = "ZefaDroid";

// Written only by the VM's load and unload hooks; read by any thread.
std::atomic<JavaVM*> g_javaVm{nullptr};

// The attach call takes JNIEnv** in Android's jni.h and void** in the JDK's; this argument
// converts to whichever the header declares.
struct EnvOut {
  JNIEnv** env;
  operator JNIEnv**() const { return env; }
  operator void**() const { return reinterpret_cast<void**>(env); }
};

// The low 32 bits of a pointer, for the "%08X" field of the trace lines.
unsigned int low32(const void* pointer) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

void trace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  __android_log_vprint(ANDROID_LOG_INFO, kTraceTag, format, arguments);
  va_end(arguments);
}

JNIEnv* getJniEnv() {
  trace("getJniEnv()");
  JavaVM* vm = g_javaVm.load();
  if (vm == nullptr) return nullptr;

  JNIEnv* env = nullptr;
  const jint got = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (got == JNI_OK) {
    trace("GetEnv(), env = %08X", low32(env));
    return env;
  }
  if (got != JNI_EDETACHED) return nullptr;

  // A daemon thread does not keep the VM from exiting; it is never detached, and the next
  // call on it finds it through GetEnv.
  JavaVMAttachArgs arguments{JNI_VERSION_1_6, nullptr, nullptr};
  if (vm->AttachCurrentThreadAsDaemon(EnvOut{&env}, &arguments) != JNI_OK) return nullptr;
  trace("AttachCurrentThreadAsDaemon(), env = %08X", low32(env));
  return env;
}

jobject currentApplication(JNIEnv* env) {
  jclass activityThread = env->FindClass("android/app/ActivityThread");
  if (clearPendingException(env) || activityThread == nullptr) return nullptr;
  jmethodID current =
      env->GetStaticMethodID(activityThread, "currentApplication", "()Landroid/app/Application;");
  if (clearPendingException(env) || current == nullptr) {
    env->DeleteLocalRef(activityThread);
    return nullptr;
  }
  jobject application = env->CallStaticObjectMethod(activityThread, current);
  env->DeleteLocalRef(activityThread);
  if (clearPendingException(env)) return nullptr;
  return application;
}

std::filesystem::path fileAbsolutePath(JNIEnv* env, jobject file) {
  if (file == nullptr) return {};
  jclass fileClass = env->GetObjectClass(file);
  if (fileClass == nullptr) return {};
  jmethodID getAbsolutePath =
      env->GetMethodID(fileClass, "getAbsolutePath", "()Ljava/lang/String;");
  env->DeleteLocalRef(fileClass);
  if (clearPendingException(env) || getAbsolutePath == nullptr) return {};
  auto text = static_cast<jstring>(env->CallObjectMethod(file, getAbsolutePath));
  if (clearPendingException(env) || text == nullptr) return {};
  std::filesystem::path path;
  if (const char* characters = env->GetStringUTFChars(text, nullptr)) {
    path = characters;
    env->ReleaseStringUTFChars(text, characters);
  } else {
    clearPendingException(env);
  }
  env->DeleteLocalRef(text);
  return path;
}

std::filesystem::path applicationFolder(JNIEnv* env, jobject application, const char* method,
                                        bool takesType) {
  jclass applicationClass = env->GetObjectClass(application);
  if (applicationClass == nullptr) return {};
  jmethodID id = env->GetMethodID(
      applicationClass, method, takesType ? "(Ljava/lang/String;)Ljava/io/File;" : "()Ljava/io/File;");
  env->DeleteLocalRef(applicationClass);
  if (clearPendingException(env) || id == nullptr) return {};
  jobject folder = takesType ? env->CallObjectMethod(application, id, static_cast<jstring>(nullptr))
                             : env->CallObjectMethod(application, id);
  if (clearPendingException(env)) return {};
  std::filesystem::path path = fileAbsolutePath(env, folder);
  if (folder != nullptr) env->DeleteLocalRef(folder);
  return path;
}

}  // namespace zr24_android

extern "C" {

// No class lookup and no RegisterNatives: the VM finds NativeTrace by its exported name.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  zr24_android::trace("JNI_OnLoad()");
  zr24_android::g_javaVm.store(vm);
  return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
  zr24_android::g_javaVm.store(nullptr);
}

// NativeTrace(String) of the host application's class: the text goes to logcat as it is,
// never as a format, so "100% done" stays "100% done".
JNIEXPORT void JNICALL Java_com_nativePackage_nativeLib_ZefaDroidClass_NativeTrace(
    JNIEnv* env, jobject /*caller*/, jstring text) {
  if (env == nullptr || text == nullptr) return;
  const char* characters = env->GetStringUTFChars(text, nullptr);
  if (characters == nullptr) {
    // The VM could not supply the characters (out of memory): nothing to write, and the
    // caller gets no exception for a trace line.
    env->ExceptionClear();
    return;
  }
  __android_log_write(ANDROID_LOG_INFO, zr24_android::kTraceTag, characters);
  env->ReleaseStringUTFChars(text, characters);
}

}  // extern "C"
