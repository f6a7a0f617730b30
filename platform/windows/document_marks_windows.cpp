// The mark files on Windows: wide paths throughout, the file opened without following a
// reparse point, and new folders and files made with a descriptor that lets only the
// current user in. Failures carry the system's error code alone, as the other Windows
// files word them.
#include "driver/document_marks.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error_text.h"

namespace zr24_driver::mark_files {
namespace {

using zr24_base::setError;

// A mark file held by another handle (a create or read of another process, an antivirus
// scan) or still pending its delete is let go within moments; beyond these tries it is
// reported.
constexpr int kSharedAttempts = 10;
constexpr DWORD kSharedPauseMs = 20;

// prefix + ": " + the code as an unsigned number.
std::string windowsErrorText(std::string_view prefix, DWORD code) {
  std::string text(prefix);
  text += ": ";
  text += std::to_string(code);
  return text;
}

// The path as UTF-8 for a failure text; a name that is no valid UTF-16 still gives a text.
std::string pathText(const std::filesystem::path& path) {
  try {
    return path.u8string();
  } catch (const std::system_error&) {
    return "(a path that is not valid UTF-16)";
  }
}

bool isShared(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// A descriptor whose protected DACL grants full access to the user of the process token
// alone, so nothing is inherited from the folder above. Folders made with it pass the same
// entry down to what is made in them.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() { ready_ = build(); }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null when the descriptor could not be made: the file then takes the folder's inherited
  // permissions, since a mark kept with wider permissions still beats a mark lost.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  bool build() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool got = false;
    if (size > 0) {
      user_.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
      got = ::GetTokenInformation(token, TokenUser, user_.data(), size, &size) != 0;
    }
    ::CloseHandle(token);
    if (!got) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    if (::IsValidSid(sid) == 0) return false;

    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    acl_.assign((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    return ::InitializeAcl(acl, aclSize, ACL_REVISION) != 0 &&
           ::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   FILE_ALL_ACCESS, sid) != 0 &&
           ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
           ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != 0 &&
           ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  }

  // DWORD-sized elements keep the token record and the ACL aligned as the API needs.
  std::vector<DWORD> user_;
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  bool ready_ = false;
};

// Makes the folder and every missing one above it; folders already there stay as they are.
bool makeFolder(const std::filesystem::path& folder, SECURITY_ATTRIBUTES* security,
                std::string* error) {
  if (::CreateDirectoryW(folder.c_str(), security) != 0) return true;
  DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return true;
  const std::filesystem::path parent = folder.parent_path();
  if (code == ERROR_PATH_NOT_FOUND && !parent.empty() && parent != folder) {
    if (!makeFolder(parent, security, error)) return false;
    if (::CreateDirectoryW(folder.c_str(), security) != 0) return true;
    code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) return true;
  }
  setError(error, windowsErrorText("Cannot make the folder " + pathText(folder), code));
  return false;
}

bool makeFolders(const std::filesystem::path& folder, SECURITY_ATTRIBUTES* security,
                 std::string* error) {
  if (!makeFolder(folder, security, error)) return false;
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    setError(error, "Not a folder: " + pathText(folder));
    return false;
  }
  return true;
}

}  // namespace

bool create(const std::filesystem::path& folder, const std::string& name, std::string* error) {
  OwnerOnlySecurity security;
  if (!makeFolders(folder, security.attributes(), error)) return false;
  const std::filesystem::path file = folder / name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kSharedAttempts; ++attempt) {
    // Every sharing mode: a remove or read of another process is never refused by us.
    handle = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           security.attributes(), OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    code = ::GetLastError();
    if (!isShared(code) || attempt == kSharedAttempts) break;
    ::Sleep(kSharedPauseMs);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    setError(error, windowsErrorText("Cannot create " + pathText(file), code));
    return false;
  }
  const bool flushed = ::FlushFileBuffers(handle) != 0;
  code = ::GetLastError();
  ::CloseHandle(handle);
  if (!flushed) {
    setError(error, windowsErrorText("Cannot flush " + pathText(file), code));
    return false;
  }
  return true;
}

bool remove(const std::filesystem::path& folder, const std::string& name, std::string* error) {
  const std::filesystem::path file = folder / name;
  for (int attempt = 1;; ++attempt) {
    if (::DeleteFileW(file.c_str()) != 0) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    if (!isShared(code) || attempt == kSharedAttempts) {
      setError(error, windowsErrorText("Cannot remove " + pathText(file), code));
      return false;
    }
    ::Sleep(kSharedPauseMs);
  }
}

bool exists(const std::filesystem::path& folder, const std::string& name, bool* found,
            std::string* error) {
  const std::filesystem::path file = folder / name;
  // The attributes of a link itself, never of its target.
  if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *found = true;
    return true;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    *found = false;
    return true;
  }
  setError(error, windowsErrorText("Cannot read " + pathText(file), code));
  return false;
}

}  // namespace zr24_driver::mark_files
