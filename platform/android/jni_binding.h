// The Android library's binding to the Java VM: the VM that JNI_OnLoad hands over, and a
// JNIEnv for whichever thread calls the driver (attached to the VM as a daemon when it was
// not), and the few questions that the folder lookups ask of the application. Used by the
// log directory lookup, the mark folder lookup and the HTTP client. Thread-safe.
#pragma once

#include <jni.h>

#include <filesystem>

namespace zr24_android {

// The calling thread's environment, attaching the thread for good when the VM does not
// know it yet; null when no VM is stored (the library was loaded without Java) or the VM
// refuses.
JNIEnv* getJniEnv();

// A printf-style line to logcat, tag "ZefaDroid", priority INFO.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when a Java exception is pending; it is then cleared (after printing it to the log
// when describe is set). Every JNI call but a handful is illegal while one is pending, so
// each step that can raise is followed by this check.
inline bool clearPendingException(JNIEnv* env, bool describe = false) {
  if (!env->ExceptionCheck()) return false;
  if (describe) env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// A frame of local references for one piece of Java work: everything made inside it is
// released when it ends. A thread the driver attached stays attached, so local references
// would otherwise pile up until the VM's table overflows.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity)
      : env_(env), pushed_(env->PushLocalFrame(capacity) == JNI_OK) {
    if (!pushed_) clearPendingException(env_);
  }
  ~LocalFrame() {
    if (pushed_) env_->PopLocalFrame(nullptr);
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

  // False when the VM could not make room; no Java work should follow.
  bool pushed() const { return pushed_; }

 private:
  JNIEnv* env_;
  bool pushed_;
};

// ActivityThread.currentApplication(): a local reference to the running application; null
// when there is none, the class is missing or Java raises (the exception is cleared). Call
// it inside a LocalFrame.
jobject currentApplication(JNIEnv* env);

// The absolute path of a java.io.File; empty when the file is null or any step gives
// nothing or raises.
std::filesystem::path fileAbsolutePath(JNIEnv* env, jobject file);

// The path of the folder that one File-returning method of the application answers:
// method() or, when it takes a type, method(null). Empty when it gives nothing or raises.
std::filesystem::path applicationFolder(JNIEnv* env, jobject application, const char* method,
                                        bool takesType);

}  // namespace zr24_android
