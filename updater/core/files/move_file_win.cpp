#include <windows.h>
// windows.h first.
#include <restartmanager.h>

#include <exception>
#include <string>
#include <vector>

#include "common/platform/wide_text.h"
#include "updater/core/files/move_file.h"

namespace updater {

namespace {

// Closes the handle it holds when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; false when the system reports a failure.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Copies the open `in` into the open `out` and flushes it; true when `out`
// then has `in`'s size.
bool CopyOpen(HANDLE in, HANDLE out) {
  LARGE_INTEGER source{};
  if (!GetFileSizeEx(in, &source)) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.data() + done, got - done, &written, nullptr) || written == 0) return false;
      done += written;
    }
  }
  if (!FlushFileBuffers(out)) return false;
  LARGE_INTEGER copy{};
  return GetFileSizeEx(out, &copy) && copy.QuadPart == source.QuadPart;
}

// True when `path` is a file that is not read-only: access to it is denied
// only while a program holds it (a running program, an open mapping).
bool WritableFile(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// What the last error of an operation on `first` (and `second`) means.
FileStep LastStep(const std::filesystem::path& first, const std::filesystem::path& second = {}) {
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileStep::kInUse;
    case ERROR_ACCESS_DENIED:
      return WritableFile(first) || (!second.empty() && WritableFile(second)) ? FileStep::kInUse : FileStep::kFailed;
    default:
      return FileStep::kFailed;
  }
}

// Ends a Restart Manager session when it goes.
class RestartManagerSession {
 public:
  RestartManagerSession() {
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    started_ = RmStartSession(&handle_, 0, key) == ERROR_SUCCESS;
  }
  ~RestartManagerSession() {
    if (started_) RmEndSession(handle_);
  }
  RestartManagerSession(const RestartManagerSession&) = delete;
  RestartManagerSession& operator=(const RestartManagerSession&) = delete;
  bool Started() const { return started_; }
  DWORD Handle() const { return handle_; }

 private:
  DWORD handle_ = 0;
  bool started_ = false;
};

}  // namespace

FileStep MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return MoveFileW(from.c_str(), to.c_str()) != 0 ? FileStep::kDone : LastStep(from);
}

FileStep ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 ? FileStep::kDone : LastStep(from, to);
}

FileStep DeleteFileAt(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str()) != 0) return FileStep::kDone;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return FileStep::kDone;
  SetLastError(error);
  return LastStep(path);
}

std::string ProgramsHolding(const std::filesystem::path& file) {
  RestartManagerSession session;
  if (!session.Started()) return {};
  LPCWSTR files[] = {file.c_str()};
  if (RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
  std::vector<RM_PROCESS_INFO> processes(8);
  UINT needed = 0;
  UINT count = static_cast<UINT>(processes.size());
  DWORD reasons = 0;
  if (RmGetList(session.Handle(), &needed, &count, processes.data(), &reasons) != ERROR_SUCCESS) return {};
  std::string names;
  for (UINT i = 0; i < count && i < processes.size(); ++i) {
    try {
      const std::string name = common::WideToUtf8(processes[i].strAppName);
      names += (names.empty() ? "" : ", ") + name + " (" + std::to_string(processes[i].Process.dwProcessId) + ")";
    } catch (const common::EncodingError&) {
      // A name the system cannot spell is left out.
    }
  }
  return names;
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.Valid()) return false;
    Handle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid()) return false;
    if (CopyOpen(in.Get(), out.Get()) && out.Close()) return true;
    if (out.Valid()) out.Close();
    DeleteFileW(to.c_str());
    return false;
  } catch (const std::exception&) {
    // Only the buffer's memory can run out; the handles are closed by now.
    DeleteFileW(to.c_str());
    return false;
  }
}

}  // namespace updater
