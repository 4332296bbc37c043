#include <windows.h>
// windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"
#include "updater/core/files/owned_file.h"

namespace updater {

namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// True when `owner` is this process's user, or one of `alsoTrusted` (well-known SIDs).
bool TrustedOwner(PSID owner, std::initializer_list<WELL_KNOWN_SID_TYPE> alsoTrusted) {
  HANDLE token = nullptr;
  bool trusted = false;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
      trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
    }
    CloseHandle(token);
  }
  for (const WELL_KNOWN_SID_TYPE type : alsoTrusted) {
    if (trusted) break;
    unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (CreateWellKnownSid(type, nullptr, sid, &size)) trusted = EqualSid(owner, sid) != 0;
  }
  return trusted;
}

// The owner of the open `handle` is trusted (see TrustedOwner).
bool OwnedByTrusted(HANDLE handle, std::initializer_list<WELL_KNOWN_SID_TYPE> alsoTrusted) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool trusted = TrustedOwner(owner, alsoTrusted);
  LocalFree(descriptor);
  return trusted;
}

std::string LastErrorText() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace

OwnedFile::OwnedFile(OwnedFile&& other) noexcept
    : path_(std::move(other.path_)),
      problem_(std::move(other.problem_)),
      handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    problem_ = std::move(other.problem_);
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

OwnedFile OwnedFile::CreateNew(const std::filesystem::path& path) {
  OwnedFile file;
  file.path_ = path;
  // CREATE_NEW fails on any name that exists, a link or reparse point
  // included, so nothing is written through one.
  file.handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!file.IsOpen()) {
    const DWORD error = GetLastError();
    file.problem_ = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? "its name is taken" : LastErrorText();
  }
  return file;
}

OwnedFile OwnedFile::OpenOwn(const std::filesystem::path& path, bool forWriting) {
  OwnedFile file;
  file.path_ = path;
  const DWORD access = forWriting ? GENERIC_READ | GENERIC_WRITE | DELETE : GENERIC_READ;
  HANDLE handle = CreateFileW(path.c_str(), access | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      file.problem_ = "a folder";
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      file.problem_ = "held open by another program";
    } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      file.problem_ = LastErrorText();
    }
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    file.problem_ = LastErrorText();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    file.problem_ = "a link";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    file.problem_ = "a folder";
  } else if (info.nNumberOfLinks != 1) {
    file.problem_ = "a file with other names (hard links)";
  } else if (!OwnedByTrusted(handle, {WinBuiltinAdministratorsSid})) {
    file.problem_ = "owned by another user";
  }
  if (!file.problem_.empty()) {
    CloseHandle(handle);
    return file;
  }
  file.handle_ = handle;
  return file;
}

bool OwnedFile::IsOpen() const { return AsHandle(handle_) != INVALID_HANDLE_VALUE; }

bool OwnedFile::Append(std::string_view bytes) {
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{}, &end, FILE_END)) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    if (!WriteFile(AsHandle(handle_), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool OwnedFile::Truncate() {
  return SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(handle_));
}

std::int64_t OwnedFile::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(AsHandle(handle_), &size) ? size.QuadPart : -1;
}

bool OwnedFile::ReadAll(const std::function<void(std::string_view)>& sink) const {
  std::vector<char> buffer(1 << 20);
  for (std::int64_t at = 0;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer.data(), static_cast<DWORD>(buffer.size()), &got, &where)) {
      return GetLastError() == ERROR_HANDLE_EOF;
    }
    if (got == 0) return true;
    sink(std::string_view(buffer.data(), got));
    at += got;
  }
}

bool OwnedFile::Flush() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

bool OwnedFile::SetLastWriteTime(std::uint32_t secondsSince1970) {
  // FILETIME counts 100 ns since 1601.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(secondsSince1970) + 11644473600ULL) * 10000000ULL;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(AsHandle(handle_), nullptr, nullptr, &time) != 0;
}

FileStep OwnedFile::MoveTo(const std::filesystem::path& to, bool replace) {
  const std::wstring target = std::filesystem::absolute(to).wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  if (SetFileInformationByHandle(AsHandle(handle_), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    path_ = to;
    return FileStep::kDone;
  }
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_USER_MAPPED_FILE:
      // The file at `to` is held by another program.
      return std::filesystem::exists(to) ? FileStep::kInUse : FileStep::kFailed;
    default:
      return FileStep::kFailed;
  }
}

void OwnedFile::Close() {
  if (IsOpen()) CloseHandle(AsHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)));
}

std::string WhyNotOwnFolder(const std::filesystem::path& appDir, const std::filesystem::path& folder) {
  const std::filesystem::path relative = folder.lexically_normal().lexically_relative(appDir.lexically_normal());
  std::filesystem::path at = appDir;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    HANDLE handle = CreateFileW(at.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    std::string why;
    const std::string name = common::PathToUtf8(at);
    if (!GetFileInformationByHandle(handle, &info)) {
      why = "the folder " + name + " cannot be read";
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      why = "the folder " + name + " is a link";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // Not a folder: the download says so.
    } else if (!OwnedByTrusted(handle, {WinBuiltinAdministratorsSid, WinLocalSystemSid})) {
      why = "the folder " + name + " is owned by another user";
    }
    CloseHandle(handle);
    if (!why.empty() || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return why;
  }
  return {};
}

}  // namespace updater
