// The mark files on POSIX systems (Linux and Android): open(2) with O_NOFOLLOW, owner-only
// modes, and an fsync of each folder whose entries changed, so that a new or removed entry
// survives a power cut: the marks folder after a file is made or removed, and the parent of
// every folder made on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error_text.h"
#include "driver/document_marks.h"

namespace zr24_driver::mark_files {
namespace {

using zr24_base::setError;
using zr24_base::systemErrorText;

bool syncFolder(const std::filesystem::path& folder, std::string* error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    setError(error, systemErrorText("Cannot open the folder " + folder.string(), code));
    return false;
  }
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
  const int code = errno;
  ::close(fd);
  if (!synced) {
    setError(error, systemErrorText("Cannot flush the folder " + folder.string(), code));
  }
  return synced;
}

// Makes every missing folder on the way, owner-only, and flushes the parent of each one it
// makes, so that the first mark of a user does not lose its folders to a power cut; folders
// already there stay as they are.
bool makeFolders(const std::filesystem::path& folder, std::string* error) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    const std::filesystem::path parent = partial.empty() ? "." : partial;
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      if (!syncFolder(parent, error)) return false;
      continue;
    }
    if (errno == EEXIST) continue;
    const int code = errno;
    setError(error, systemErrorText("Cannot make the folder " + partial.string(), code));
    return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    setError(error, "Not a folder: " + folder.string());
    return false;
  }
  return true;
}

}  // namespace

bool create(const std::filesystem::path& folder, const std::string& name, std::string* error) {
  if (!makeFolders(folder, error)) return false;
  const std::filesystem::path file = folder / name;
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    setError(error, systemErrorText("Cannot create " + file.string(), code));
    return false;
  }
  ::close(fd);
  return syncFolder(folder, error);
}

bool remove(const std::filesystem::path& folder, const std::string& name, std::string* error) {
  const std::filesystem::path file = folder / name;
  if (::unlink(file.c_str()) != 0) {
    const int code = errno;
    if (code == ENOENT) return true;
    setError(error, systemErrorText("Cannot remove " + file.string(), code));
    return false;
  }
  return syncFolder(folder, error);
}

bool exists(const std::filesystem::path& folder, const std::string& name, bool* found,
            std::string* error) {
  const std::filesystem::path file = folder / name;
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0) {
    *found = true;
    return true;
  }
  const int code = errno;
  if (code == ENOENT || code == ENOTDIR) {
    *found = false;
    return true;
  }
  setError(error, systemErrorText("Cannot read " + file.string(), code));
  return false;
}

}  // namespace zr24_driver::mark_files
