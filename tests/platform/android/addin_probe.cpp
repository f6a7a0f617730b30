// Native methods of the Java test host's class zr24test.AddinProbe: they bind the Android
// add-in library through its five exports, as 1C does once the host application's Java side
// has loaded it, and drive one component object. Built into a probe library of its own that
// reaches the add-in library only through dlopen and its exports, so the library under test
// is the one the build delivers.
#include <jni.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/addin_host/addin_host.h"

namespace {

// GetClassNames, GetAttachType, one component created as the host creates it, its interface
// revision, DestroyObject. Answers the texts of each step; a failed step ends the list.
std::vector<std::string> bindExports() {
  const zr24_test::AddinLibrary& library = zr24_test::AddinLibrary::instance();
  if (library.handle == nullptr || !library.error.empty()) return {"load: " + library.error};
  std::vector<std::string> steps;
  steps.push_back(zr24_test::toU8(library.getClassNames()));
  steps.push_back(std::to_string(static_cast<int>(library.getAttachType())));
  zr24_test::AddinHost host;
  std::string error;
  if (!host.create(u"ru", &error)) {
    steps.push_back("create: " + error);
    return steps;
  }
  zr24_test::VariantArray none;
  zr24_addin::tVariant revision{};
  if (!host.callFunc(u"GetInterfaceRevision", none, &revision)) {
    steps.push_back("GetInterfaceRevision failed");
    return steps;
  }
  steps.push_back(std::to_string(revision.value.i32));
  steps.push_back(std::to_string(host.destroy()));
  return steps;
}

jobjectArray toStringArray(JNIEnv* env, const std::vector<std::string>& items) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(items.size()), stringClass, nullptr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    jstring item = env->NewStringUTF(items[i].c_str());
    env->SetObjectArrayElement(array, static_cast<jsize>(i), item);
    env->DeleteLocalRef(item);
  }
  env->DeleteLocalRef(stringClass);
  return array;
}

}  // namespace

extern "C" {

// On the calling Java thread.
JNIEXPORT jobjectArray JNICALL Java_zr24test_AddinProbe_bindOnThisThread(JNIEnv* env, jclass) {
  return toStringArray(env, bindExports());
}

// On a native thread the VM has never seen: the add-in attaches it when it first needs Java.
// The probe detaches it before it ends, as the VM requires of a thread that exits.
JNIEXPORT jobjectArray JNICALL Java_zr24test_AddinProbe_bindOnNativeThread(JNIEnv* env, jclass) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  std::vector<std::string> steps;
  std::thread worker([vm, &steps] {
    steps = bindExports();
    JNIEnv* attached = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&attached), JNI_VERSION_1_6) == JNI_OK) {
      vm->DetachCurrentThread();
    }
  });
  worker.join();
  return toStringArray(env, steps);
}

}  // extern "C"
