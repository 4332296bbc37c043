// The lock is flock() on a file of the user's own. flock belongs to the open
// file, which the system closes when the process ends in any way, so a holder
// that crashed leaves no lock behind. The file itself stays: removing it would
// let a second process lock a fresh file while the first still holds the old.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "updater/core/process/single_instance.h"

namespace updater {
namespace {

std::string SafeFileName(std::string_view name) {
  std::string safe;
  for (char c : name) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    safe += plain ? c : '_';
  }
  return safe;
}

// $XDG_RUNTIME_DIR belongs to the user alone. /tmp is shared: there the
// file carries the user's id, so users do not lock each other out.
std::string LockPath(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st = {};
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::string(runtime) + "/" + SafeFileName(name) + ".lock";
  }
  return "/tmp/" + SafeFileName(name) + "-" + std::to_string(geteuid()) + ".lock";
}

}  // namespace

SingleInstance::SingleInstance(std::string_view name) {
  std::string path = LockPath(name);
  // Close-on-exec: a program we start must not carry our lock past our end.
  // No symlinks: the file lives in a folder others may write to.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    // A file planted by someone else is no lock of ours.
    close(fd);
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    acquired_ = errno != EWOULDBLOCK;
    close(fd);
    return;
  }
  lock_ = fd;
}

SingleInstance::~SingleInstance() {
  if (lock_ != kNoLock) close(static_cast<int>(lock_));
}

}  // namespace updater
