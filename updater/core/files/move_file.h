// Moving, replacing, copying and deleting files as the downloads and the
// install phase need them, telling a file that another program holds (which
// may let go soon) from other failures: the system's calls, which the
// downloads and the update run reach through SystemFileOperations
// (file_operations.h). Implemented per platform (move_file_posix.cpp,
// move_file_win.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace updater {

// How one file operation ended.
enum class FileStep {
  kDone,
  // Another program (or the system) holds the file: Windows refuses with a
  // sharing or lock violation, or denies access to a file that is not
  // read-only; POSIX reports it busy (a mount point, a running text file).
  // Trying again a little later may succeed.
  kInUse,
  kFailed,  // any other refusal: a missing source, a target that exists (no replace), a full disk...
};

// Moves `from` to `to`. Fails, changing nothing, when `to` exists, `from` is
// missing, or the system refuses. Never throws.
FileStep MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to`, replacing a file `to` in one step. Never throws.
FileStep ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file `path`; a file that is not there counts as done. Never
// throws.
FileStep DeleteFileAt(const std::filesystem::path& path);

// Copies `from` into `to`, a file this call creates (it fails when `to`
// exists), and flushes `to` to the disk. Returns true only when `to` holds
// all of `from`, as many bytes as `from` has; on any failure (a full disk
// among them) removes what it made of `to` and returns false. `from` is
// never changed. Never throws.
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The programs that hold `file` open, as the system names them ("Scanner
// (4711)", several joined by ", "); empty when none is known or the system
// cannot tell (POSIX; on Windows asked of the Restart Manager). Never throws
// (beyond std::bad_alloc).
std::string ProgramsHolding(const std::filesystem::path& file);

}  // namespace updater
