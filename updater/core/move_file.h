// Moving and copying files without ever replacing another one, as the
// install phase needs: a file of the target name already in place is left
// alone. Implemented per platform (move_file_posix.cpp, move_file_win.cpp).
#pragma once

#include <filesystem>

namespace updater {

// Moves `from` to `to`. Returns false, changing nothing, when `to` exists,
// `from` is missing, or the system refuses. Never throws.
bool MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` into `to`, a file this call creates (it fails when `to`
// exists), and flushes `to` to the disk. Returns true only when `to` holds
// all of `from`, as many bytes as `from` has; on any failure (a full disk
// among them) removes what it made of `to` and returns false. `from` is
// never changed. Never throws.
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace updater
