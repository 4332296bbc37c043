// The program-wide single-instance lock: at most one process of the user
// holds the lock of a given name at a time.
//
// Windows: a named mutex in the user's session. POSIX: an flock()ed file in
// $XDG_RUNTIME_DIR (or, without one, a per-user file in /tmp). Either way the
// system drops the lock when the holding process ends, however it ends, so a
// crashed holder never refuses a later start. The lock is not handed down to
// programs the holder starts.
#pragma once

#include <cstdint>
#include <string_view>

namespace updater {

// The lock every updater takes, window or command line, and what a second
// updater says before it ends.
inline constexpr char kInstanceName[] = "DeZozezere";
inline constexpr char kAlreadyRunningMessage[] = "程序已经运行,请稍后！";

class SingleInstance {
 public:
  // Takes the lock named `name` (letters, digits, '.', '_', '-'; other bytes
  // are replaced where the system needs a file name). Never throws.
  explicit SingleInstance(std::string_view name);
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False only when another process holds the lock. When the system offers no
  // lock at all (no folder to keep it in, a failed mutex), the program is let
  // through, as a start must never be refused for want of a lock.
  bool Acquired() const { return acquired_; }

 private:
  static constexpr std::intptr_t kNoLock = -1;

  bool acquired_ = true;
  // The system's handle of the held lock (a file descriptor, a mutex handle),
  // or kNoLock.
  std::intptr_t lock_ = kNoLock;
};

}  // namespace updater
