#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "common/platform/utf8_path.h"
#include "updater/core/files/owned_file.h"

namespace updater {

namespace {

// Why the file `info` describes is not one this process may trust; empty
// when it is.
std::string WhyNotOwn(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (!S_ISREG(info.st_mode)) return "not a plain file";
  if (info.st_uid != geteuid()) return "owned by another user";
  if (info.st_nlink != 1) return "a file with other names (hard links)";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by other users";
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OwnedFile::OwnedFile(OwnedFile&& other) noexcept
    : path_(std::move(other.path_)), problem_(std::move(other.problem_)), fd_(std::exchange(other.fd_, -1)) {}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    problem_ = std::move(other.problem_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFile OwnedFile::CreateNew(const std::filesystem::path& path) {
  OwnedFile file;
  file.path_ = path;
  file.fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file.fd_ < 0) {
    file.problem_ = errno == EEXIST ? "its name is taken" : std::strerror(errno);
    return file;
  }
  // The process's umask may have taken bits away, never added one; a
  // umask of 0 still leaves no group or other write bit.
  fchmod(file.fd_, 0644);
  return file;
}

OwnedFile OwnedFile::OpenOwn(const std::filesystem::path& path, bool forWriting) {
  OwnedFile file;
  file.path_ = path;
  const int fd = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      file.problem_ = "a link";
    } else if (errno == EISDIR) {
      file.problem_ = "a folder";
    } else if (errno != ENOENT) {
      file.problem_ = std::strerror(errno);
    }
    return file;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    file.problem_ = std::strerror(errno);
  } else {
    file.problem_ = WhyNotOwn(info);
  }
  if (!file.problem_.empty()) {
    close(fd);
    return file;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd_ = fd;
  return file;
}

bool OwnedFile::IsOpen() const { return fd_ >= 0; }

bool OwnedFile::Append(std::string_view bytes) {
  if (lseek(fd_, 0, SEEK_END) < 0) return false;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool OwnedFile::Truncate() { return ftruncate(fd_, 0) == 0; }

std::int64_t OwnedFile::Size() const {
  struct stat info {};
  return fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool OwnedFile::ReadAll(const std::function<void(std::string_view)>& sink) const {
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd_, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

bool OwnedFile::Flush() { return fsync(fd_) == 0; }

bool OwnedFile::SetLastWriteTime(std::uint32_t secondsSince1970) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secondsSince1970), 0}};
  return futimens(fd_, times) == 0;
}

FileStep OwnedFile::MoveTo(const std::filesystem::path& to, bool replace) {
  const FileStep step = replace ? ReplaceFileWith(path_, to) : MoveFileNoReplace(path_, to);
  if (step != FileStep::kDone) return step;
  // In a folder others may write, the name could have been given to another
  // file between the check and the move: only this file counts as moved.
  struct stat held {};
  struct stat there {};
  if (fstat(fd_, &held) != 0 || lstat(to.c_str(), &there) != 0 || !SameFile(held, there)) return FileStep::kFailed;
  path_ = to;
  return FileStep::kDone;
}

void OwnedFile::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

std::string WhyNotOwnFolder(const std::filesystem::path& appDir, const std::filesystem::path& folder) {
  const std::filesystem::path relative = folder.lexically_normal().lexically_relative(appDir.lexically_normal());
  std::filesystem::path at = appDir;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0) return {};
    const std::string name = common::PathToUtf8(at);
    if (S_ISLNK(info.st_mode)) return "the folder " + name + " is a link";
    if (!S_ISDIR(info.st_mode)) return {};
    if (info.st_uid != geteuid() && info.st_uid != 0) return "the folder " + name + " is owned by another user";
  }
  return {};
}

}  // namespace updater
