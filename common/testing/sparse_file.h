// Files far larger than memory for tests, without the disk space: the file is
// made sparse where the file system can (every one the tests run on).
// Throws std::runtime_error when the file cannot be made that long.
#pragma once

#include <cstdint>
#include <filesystem>

namespace common::test_support {

// Sets the length of `file` (made if missing) to `bytes`; what lies past its
// old end reads as zeros and takes no space on the disk.
void ResizeSparse(const std::filesystem::path& file, std::uintmax_t bytes);

}  // namespace common::test_support
