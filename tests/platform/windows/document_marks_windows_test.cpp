// The Windows files of the abandoned-document marks under wine: the mark files through wide
// paths (made with their folders, kept, removed, with only the user let in, and removed
// once another handle lets go) and the folder the add-in keeps them in.
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "addin/document_mark_folder.h"
#include "driver/document_marks.h"
#include "platform/windows/unix_host.h"

namespace {

namespace fs = std::filesystem;
using zr24_driver::DocumentMarks;
namespace mark_files = zr24_driver::mark_files;

// A DeviceID as a register may report it: a separator, dots and a control byte, and letters
// that differ from another register's only in case.
const std::string kDeviceId = std::string("ZR-24/..\\Ab\x01", 12);
const std::string kOtherCaseId = std::string("ZR-24/..\\aB\x01", 12);

fs::path testFolder(const std::string& name) {
  return zr24_test::windowsPathOf(zr24_test::makeUnixTestFolder(name));
}

bool isFolder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isFile(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file's size through its wide path; -1 when it cannot be opened.
long long fileSize(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) == 0) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool appendByte(const fs::path& file) {
  const HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(handle, "x", 1, &written, nullptr) != 0 && written == 1;
  ::CloseHandle(handle);
  return ok;
}

bool found(const fs::path& folder, const std::string& name) {
  bool present = false;
  std::string error;
  EXPECT_TRUE(mark_files::exists(folder, name, &present, &error)) << error;
  return present;
}

// The user of the process token, as a SID text.
std::wstring processUser() {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return {};
  std::vector<DWORD> buffer(256);
  DWORD size = 0;
  const bool got = ::GetTokenInformation(token, TokenUser, buffer.data(),
                                         static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size) != 0;
  ::CloseHandle(token);
  if (!got) return {};
  wchar_t* text = nullptr;
  if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) == 0) {
    return {};
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// The SIDs that the path's DACL lets in, as texts; "unreadable" alone when the descriptor
// cannot be read, "other" for an entry that is not an access-allowed one.
std::vector<std::wstring> allowedSids(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {L"unreadable"};
  }
  std::vector<std::wstring> sids;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(dacl, i, &ace) == 0) continue;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      sids.push_back(L"other");
      continue;
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text) != 0) {
      sids.push_back(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return sids;
}

TEST(MarkFilesWindows, MadeWithTheirFoldersKeptAndRemovedOnce) {
  const fs::path folder = testFolder("marks_cycle") / "state" / "Velantix" / "1C" / "marks";
  const std::string name = DocumentMarks::fileName(kDeviceId);
  const std::string otherName = DocumentMarks::fileName(kOtherCaseId);
  ASSERT_NE(name, otherName);
  std::string error;

  EXPECT_FALSE(found(folder, name));  // no folder yet
  ASSERT_TRUE(mark_files::create(folder, name, &error)) << error;
  EXPECT_TRUE(isFolder(folder));
  EXPECT_TRUE(isFile(folder / name));
  EXPECT_EQ(0, fileSize(folder / name));
  EXPECT_TRUE(found(folder, name));
  EXPECT_FALSE(found(folder, otherName));

  // Made again, the file is the one already there, untouched.
  ASSERT_TRUE(appendByte(folder / name));
  ASSERT_TRUE(mark_files::create(folder, name, &error)) << error;
  EXPECT_EQ(1, fileSize(folder / name));

  ASSERT_TRUE(mark_files::create(folder, otherName, &error)) << error;
  EXPECT_TRUE(mark_files::remove(folder, name, &error)) << error;
  EXPECT_FALSE(found(folder, name));
  EXPECT_TRUE(found(folder, otherName));
  EXPECT_TRUE(mark_files::remove(folder, name, &error)) << error;
  EXPECT_TRUE(mark_files::remove(folder / "missing", name, &error)) << error;

  // The whole store over these files.
  DocumentMarks marks(folder);
  marks.set(kDeviceId);
  EXPECT_TRUE(marks.holds(kDeviceId));
  marks.clear(kDeviceId);
  EXPECT_FALSE(marks.holds(kDeviceId));
  EXPECT_TRUE(marks.holds(kOtherCaseId));
}

// Windows shows the descriptor as made: the user alone. Wine keeps no descriptor on its
// Linux drive and shows one made from the file's mode, the user and the local system, after
// it turned the descriptor into that mode (nothing for others). Either way nobody else is
// let in, where a file made with the inherited permissions lets everyone read.
TEST(MarkFilesWindows, NewFoldersAndTheFileLetOnlyTheUserIn) {
  const std::string unixBase = zr24_test::makeUnixTestFolder("marks_owner");
  const fs::path base = zr24_test::windowsPathOf(unixBase);
  const fs::path folder = base / "Velantix" / "marks";
  const std::string name = DocumentMarks::fileName(kDeviceId);
  std::string error;
  ASSERT_TRUE(mark_files::create(folder, name, &error)) << error;
  const std::wstring user = processUser();
  ASSERT_FALSE(user.empty());
  const std::wstring localSystem = L"S-1-5-18";
  for (const fs::path& made : {base / "Velantix", folder, folder / name}) {
    SCOPED_TRACE(made.string());
    const std::vector<std::wstring> sids = allowedSids(made);
    EXPECT_NE(sids.end(), std::find(sids.begin(), sids.end(), user));
    for (const std::wstring& sid : sids) {
      EXPECT_TRUE(sid == user || sid == localSystem) << std::string(sid.begin(), sid.end());
    }
  }
  // Seen from Linux (wine's mapping): no permission bit for others.
  const std::string unixFile = unixBase + "/Velantix/marks/" + name;
  EXPECT_EQ(0, zr24_test::runUnixCommand("test -f '" + unixFile + "' && test -z \"$(find '" +
                                         unixBase + "/Velantix' -perm /o=rwx)\""));
}

TEST(MarkFilesWindows, RemovedOnceAnotherHandleLetsGo) {
  const fs::path folder = testFolder("marks_shared");
  const std::string name = DocumentMarks::fileName(kDeviceId);
  std::string error;
  ASSERT_TRUE(mark_files::create(folder, name, &error)) << error;
  // Held without FILE_SHARE_DELETE: the first tries meet a sharing violation.
  const HANDLE held = ::CreateFileW((folder / name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  std::thread closer([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::CloseHandle(held);
  });
  const bool removed = mark_files::remove(folder, name, &error);
  closer.join();
  EXPECT_TRUE(removed) << error;
  EXPECT_FALSE(found(folder, name));
}

TEST(MarkFilesWindows, AFileHeldForGoodIsReportedAfterTheTries) {
  const fs::path folder = testFolder("marks_held");
  const std::string name = DocumentMarks::fileName(kDeviceId);
  std::string error;
  ASSERT_TRUE(mark_files::create(folder, name, &error)) << error;
  const HANDLE held = ::CreateFileW((folder / name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(mark_files::remove(folder, name, &error));
  ::CloseHandle(held);
  EXPECT_EQ(0u, error.find("Cannot remove ")) << error;
  EXPECT_NE(std::string::npos, error.find(": 32")) << error;  // ERROR_SHARING_VIOLATION
  EXPECT_TRUE(found(folder, name));
}

TEST(MarkFilesWindows, AFileWhereAFolderBelongsIsReported) {
  const fs::path base = testFolder("marks_blocked");
  const fs::path blocker = base / "blocker";
  const HANDLE file = ::CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ::CloseHandle(file);
  const std::string name = DocumentMarks::fileName(kDeviceId);
  struct Case {
    fs::path folder;
    const char* prefix;
  };
  const Case cases[] = {
      {blocker, "Not a folder: "},
      {blocker / "marks", "Cannot make the folder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    std::string error;
    EXPECT_FALSE(mark_files::create(c.folder, name, &error));
    EXPECT_EQ(0u, error.find(c.prefix)) << error;
    bool present = true;
    EXPECT_TRUE(mark_files::exists(c.folder, name, &present, &error)) << error;
    EXPECT_FALSE(present);
  }
}

TEST(DocumentMarkFolderWindows, UnderTheLocalApplicationDataFolder) {
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const fs::path expected = fs::path(local) / L"Velantix" / L"1C" / L"marks";
  ::CoTaskMemFree(local);
  const fs::path folder = zr24_addin::documentMarkFolder();
  EXPECT_EQ(expected.wstring(), folder.wstring());
  const std::wstring text = folder.wstring();
  const std::wstring tail = L"\\Velantix\\1C\\marks";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
}

}  // namespace
