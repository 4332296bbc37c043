// The disk under the downloads and the update run: every move, replace,
// delete and copy they make goes through one FileOperations, so that where
// the bytes go, and how the disk fails, is not their business. The system's
// own operations (move_file.h) are SystemFileOperations(); the tests put a
// disk in its place that fails a chosen operation on a chosen file (full,
// in use for a while, access denied) or stops a copy part-way as a killed
// process would.
#pragma once

#include <filesystem>
#include <string>

#include "updater/core/files/move_file.h"
#include "updater/core/files/owned_file.h"

namespace updater {

// Each operation keeps the promise of its namesake in move_file.h; none of
// them throws (beyond std::bad_alloc).
class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // MoveFileNoReplace: fails, changing nothing, when `to` exists.
  virtual FileStep MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // ReplaceFileWith: `from` takes the place of `to` in one step.
  virtual FileStep Replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // DeleteFileAt: a file that is not there counts as done.
  virtual FileStep Delete(const std::filesystem::path& path) = 0;
  // CopyToNewFile: true only when the new file `to` holds all of `from`
  // and is flushed to the disk; on failure nothing of `to` remains.
  virtual bool CopyToNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // OwnedFile::MoveTo: the held `file` moves to `to` (replacing a file
  // there with `replace`), so that what was checked is what lands.
  virtual FileStep MoveHeld(OwnedFile& file, const std::filesystem::path& to, bool replace) = 0;
  // ProgramsHolding: the programs that hold `file`, empty when unknown.
  virtual std::string ProgramsHolding(const std::filesystem::path& file) = 0;
};

// The system's file operations; one object for the whole program.
FileOperations& SystemFileOperations();

}  // namespace updater
