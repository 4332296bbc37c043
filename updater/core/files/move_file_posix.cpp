#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "updater/core/files/move_file.h"

namespace updater {

namespace {

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now; false when the system reports a failure (a late write error).
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies the open `in` into the open `out` and flushes it; true when `out`
// then has `in`'s size.
bool CopyOpen(int in, int out) {
  struct stat source {};
  if (fstat(in, &source) != 0) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
  if (fsync(out) != 0) return false;
  struct stat copy {};
  return fstat(out, &copy) == 0 && copy.st_size == source.st_size;
}

// A busy file (a mount point, a text file being run) may be free later.
FileStep StepOf(int error) { return error == EBUSY || error == ETXTBSY ? FileStep::kInUse : FileStep::kFailed; }

}  // namespace

FileStep MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return FileStep::kDone;
  if (errno != EINVAL && errno != ENOSYS) return StepOf(errno);
  // The file system cannot rename without replacing: a hard link fails just
  // as atomically when the target exists.
  if (link(from.c_str(), to.c_str()) != 0) return StepOf(errno);
  unlink(from.c_str());
  return FileStep::kDone;
}

FileStep ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? FileStep::kDone : StepOf(errno);
}

FileStep DeleteFileAt(const std::filesystem::path& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT ? FileStep::kDone : StepOf(errno);
}

std::string ProgramsHolding(const std::filesystem::path&) { return {}; }

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) return false;
    Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.Get() < 0) return false;
    if (CopyOpen(in.Get(), out.Get()) && out.Close()) return true;
    unlink(to.c_str());
    return false;
  } catch (const std::exception&) {
    // Only the buffer's memory can run out.
    unlink(to.c_str());
    return false;
  }
}

}  // namespace updater
