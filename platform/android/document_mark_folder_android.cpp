// The Android rule of the mark folder: the application's no-backup files folder, asked of
// Java through JNI, then Velantix/1C/marks. Kept out of backups, so that a restored backup
// never brings back the marks of documents long settled.
#include "addin/document_mark_folder.h"

#include "platform/android/jni_binding.h"

namespace zr24_addin {
namespace {

constexpr jint kLookupLocalReferences = 8;

}  // namespace

std::filesystem::path documentMarkFolder() noexcept {
  try {
    JNIEnv* env = zr24_android::getJniEnv();
    if (env == nullptr) return {};
    zr24_android::LocalFrame frame(env, kLookupLocalReferences);
    if (!frame.pushed()) return {};
    jobject application = zr24_android::currentApplication(env);
    if (application == nullptr) return {};
    const std::filesystem::path base =
        zr24_android::applicationFolder(env, application, "getNoBackupFilesDir", false);
    if (base.empty()) return {};
    return base / "Velantix" / "1C" / "marks";
  } catch (...) {
    return {};
  }
}

}  // namespace zr24_addin
