// The lock is a named mutex in the user's session. The system closes our
// handle when the process ends, and the mutex vanishes with its last handle.
#include <windows.h>

#include <string>

#include "common/platform/wide_text.h"
#include "updater/core/process/single_instance.h"

namespace updater {
SingleInstance::SingleInstance(std::string_view name) {
  std::wstring wide;
  try {
    wide = common::Utf8ToWide(name);
  } catch (const common::EncodingError&) {
    // A name that is not UTF-8 can name no mutex: no lock, and the program
    // is let through as the header promises.
    return;
  }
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
