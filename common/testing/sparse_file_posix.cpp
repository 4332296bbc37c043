#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "common/testing/sparse_file.h"

namespace common::test_support {

// A POSIX file past its end is a hole: ftruncate never writes the zeros.
void ResizeSparse(const std::filesystem::path& file, std::uintmax_t bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const bool resized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (fd >= 0) ::close(fd);
  if (!resized) throw std::runtime_error("cannot make " + file.string() + " " + std::to_string(bytes) + " bytes long");
}

}  // namespace common::test_support
