// The lock is a named mutex in the user's session. The system closes our
// handle when the process ends, and the mutex vanishes with its last handle.
#include <windows.h>

#include <string>

#include "updater/core/process/single_instance.h"

namespace updater {
namespace {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view name) {
  std::wstring wide = Widen(name);
  // Not owned, default security, not inherited by programs we start.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  DWORD error = GetLastError();
  if (mutex == nullptr) {
    // A mutex made by another user of the session cannot be opened by us,
    // which means it is there all the same.
    acquired_ = error != ERROR_ACCESS_DENIED;
    return;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    acquired_ = false;
    return;
  }
  lock_ = reinterpret_cast<std::intptr_t>(mutex);
}

SingleInstance::~SingleInstance() {
  if (lock_ != kNoLock) CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

}  // namespace updater
