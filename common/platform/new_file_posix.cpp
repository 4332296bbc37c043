// NewFile on POSIX: O_CREAT|O_EXCL|O_NOFOLLOW.
#include "common/platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace common {

std::optional<NewFile> NewFile::Create(const std::filesystem::path& path, std::error_code& error) {
  // O_EXCL alone already refuses a link at the name, dangling or not;
  // O_NOFOLLOW says so once more for systems that read it otherwise.
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::error_code(errno == ELOOP ? EEXIST : errno, std::generic_category());
    return std::nullopt;
  }
  error.clear();
  return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_), failed_(other.failed_) { other.handle_ = kClosed; }

NewFile::~NewFile() { Close(); }

bool NewFile::Write(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    ssize_t written = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return !failed_;
}

bool NewFile::Close() {
  if (handle_ == kClosed) return !failed_;
  // A failing close may be the write that the system had deferred; either
  // way the descriptor is gone.
  if (close(static_cast<int>(handle_)) != 0) failed_ = true;
  handle_ = kClosed;
  return !failed_;
}

}  // namespace common
