// The Android rule of the log directory: a folder the user can reach, asked of Java through
// JNI: the public Download folder, else the application's external files folder, else its
// internal files folder, else the temporary directory; "Velantix/1C" below it. Runs once,
// inside the logger's first construction, so it writes to logcat directly, never through
// the logger.
#include <android/log.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "logging/logger.h"
#include "platform/android/jni_binding.h"

namespace zr24_logging {
namespace {

using zr24_android::applicationFolder;
using zr24_android::clearPendingException;
using zr24_android::currentApplication;
using zr24_android::fileAbsolutePath;
using zr24_android::LocalFrame;

constexpr char kLogcatTag[] = "ZR24";
constexpr jint kLookupLocalReferences = 16;
constexpr char kWriteProbeName[] = ".zr24_write_probe";

std::atomic<bool> g_directoryNoticeWritten{false};

std::filesystem::path logFolderUnder(const std::filesystem::path& base) {
  return base / "Velantix" / "1C";
}

// Environment.getExternalStoragePublicDirectory(Environment.DIRECTORY_DOWNLOADS).
std::filesystem::path downloadFolder(JNIEnv* env) {
  LocalFrame frame(env, kLookupLocalReferences);
  if (!frame.pushed()) return {};
  jclass environment = env->FindClass("android/os/Environment");
  if (clearPendingException(env) || environment == nullptr) return {};
  jfieldID downloads =
      env->GetStaticFieldID(environment, "DIRECTORY_DOWNLOADS", "Ljava/lang/String;");
  if (clearPendingException(env) || downloads == nullptr) return {};
  jobject type = env->GetStaticObjectField(environment, downloads);
  if (clearPendingException(env) || type == nullptr) return {};
  jmethodID publicDirectory = env->GetStaticMethodID(
      environment, "getExternalStoragePublicDirectory", "(Ljava/lang/String;)Ljava/io/File;");
  if (clearPendingException(env) || publicDirectory == nullptr) return {};
  jobject folder = env->CallStaticObjectMethod(environment, publicDirectory, type);
  if (clearPendingException(env)) return {};
  return fileAbsolutePath(env, folder);
}

// A folder is only worth taking when the log folder can be made in it and a file there
// can be written: current systems often refuse an application's writes to the public
// Download folder, and every line would then be lost.
bool acceptsLogFiles(const std::filesystem::path& base) {
  if (base.empty()) return false;
  const std::filesystem::path folder = logFolderUnder(base);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const std::filesystem::path probe = folder / kWriteProbeName;
  bool written = false;
  {
    std::ofstream out(probe, std::ios::app | std::ios::binary);
    written = out.is_open() && out.flush().good();
  }
  std::filesystem::remove(probe, ec);
  return written;
}

// The current application's external files folder, else its internal one, the first that
// takes log files; empty when neither does.
std::filesystem::path applicationLogBase(JNIEnv* env) {
  LocalFrame frame(env, kLookupLocalReferences);
  if (!frame.pushed()) return {};
  jobject application = currentApplication(env);
  if (application == nullptr) return {};

  std::filesystem::path folder = applicationFolder(env, application, "getExternalFilesDir", true);
  if (acceptsLogFiles(folder)) return folder;
  folder = applicationFolder(env, application, "getFilesDir", false);
  return acceptsLogFiles(folder) ? folder : std::filesystem::path();
}

// TMPDIR, TMP, TEMP or TEMPDIR, else the system's default, as the library reads them; when
// that is no existing directory the text is still taken (the logger then reports to logcat
// that it cannot write there).
std::filesystem::path temporaryDirectory() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::temp_directory_path(ec);
  if (!ec) return path;
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/data/local/tmp";
}

void writeDirectoryNotice(const char* source, const std::filesystem::path& directory) {
  if (g_directoryNoticeWritten.exchange(true)) return;
  const std::string notice = std::string("Каталог логов (") + source + "): " + directory.string();
  __android_log_write(ANDROID_LOG_INFO, kLogcatTag, notice.c_str());
}

}  // namespace

std::filesystem::path resolveDefaultLogDirectory() {
  std::filesystem::path base;
  const char* source = "temp";
  if (JNIEnv* env = zr24_android::getJniEnv()) {
    const std::filesystem::path download = downloadFolder(env);
    if (acceptsLogFiles(download)) {
      base = download;
      source = "Download";
    }
  }
  if (base.empty()) {
    if (JNIEnv* env = zr24_android::getJniEnv()) {
      base = applicationLogBase(env);
      if (!base.empty()) source = "appFiles";
    }
  }
  if (base.empty()) base = temporaryDirectory();
  const std::filesystem::path directory = logFolderUnder(base);
  writeDirectoryNotice(source, directory);
  return directory;
}

}  // namespace zr24_logging
