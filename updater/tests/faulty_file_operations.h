// A disk for the tests that fails where it is told to, on every system and
// without root: each operation goes to the system's disk
// (SystemFileOperations) unless a fault set with Fail() names it and the
// file it works on. So a test makes the disk full during one copy, has a
// scanner hold ZAdede.exe for a few tries, denies access to one rename, or
// kills the run in the middle of a copy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "updater/core/files/file_operations.h"

namespace updater::test_support {

enum class FileOperation { kMove, kReplace, kDelete, kCopy };

enum class DiskFault {
  kInUse,        // FileStep::kInUse: another program holds the file (named by SetHolders)
  kDenied,       // FileStep::kFailed: access denied; a copy makes nothing
  kDiskFull,     // a copy writes the first half of the file, then fails and removes it; others: kFailed
  kKilled,       // a copy writes the first half of the file and the process ends there: throws ProcessKilled;
                 // a move, replace or delete ends the process before it is done
  kOutOfMemory,  // the operation throws std::bad_alloc
  kChanged,      // a copy makes a whole file of other bytes and reports success (its source changed
                 // between its check and the copy); others: kFailed
};

// What a DiskFault::kKilled copy throws: the run stops where a kill would
// have stopped it, leaving the half-written file behind. Not a
// std::exception, so nothing in the run catches it.
struct ProcessKilled {};

inline constexpr int kEveryTry = -1;

class FaultyFileOperations : public FileOperations {
 public:
  // The next `tries` calls of `operation` in which either path has the file
  // name `fileName` (UTF-8, without folder) fail with `fault` (every call
  // with kEveryTry); after them the operation works again. The first
  // `passing` such calls work, as before a fault that comes later.
  void Fail(FileOperation operation, std::string fileName, DiskFault fault, int tries = kEveryTry, int passing = 0);
  // What ProgramsHolding answers for a file that a kInUse fault still holds
  // ("Scanner (4711)"); empty by default, as on POSIX.
  void SetHolders(std::string holders) { holders_ = std::move(holders); }

  FileStep MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileStep Replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  FileStep Delete(const std::filesystem::path& path) override;
  bool CopyToNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // A move of a held file counts as a replace with `replace`, else as a move.
  FileStep MoveHeld(OwnedFile& file, const std::filesystem::path& to, bool replace) override;
  std::string ProgramsHolding(const std::filesystem::path& file) override;

 private:
  struct Fault {
    FileOperation operation;
    std::string fileName;
    DiskFault fault;
    int triesLeft;  // kEveryTry: no end
    int passing;    // calls still to let through
  };
  // The step a move, replace or delete that `fault` hits returns, or throws.
  static FileStep Step(const Fault& fault);
  // The fault that hits this call, counting the try; null when none does.
  const Fault* Hit(FileOperation operation, const std::filesystem::path& first, const std::filesystem::path& second);

  std::vector<Fault> faults_;
  std::string holders_;
};

}  // namespace updater::test_support
