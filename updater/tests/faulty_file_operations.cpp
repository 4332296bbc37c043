#include "updater/tests/faulty_file_operations.h"

#include <fstream>
#include <iterator>
#include <new>

#include "common/platform/utf8_path.h"

namespace updater::test_support {

namespace {

namespace fs = std::filesystem;

bool Names(const fs::path& path, const std::string& fileName) {
  return !path.empty() && common::PathToUtf8(path.filename()) == fileName;
}

// Writes the first half of `from` into the new file `to`, as a copy cut
// short by a full disk or a kill leaves it.
void WriteFirstHalf(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(to, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
}

}  // namespace

void FaultyFileOperations::Fail(FileOperation operation, std::string fileName, DiskFault fault, int tries,
                                int passing) {
  faults_.push_back({operation, std::move(fileName), fault, tries, passing});
}

FileStep FaultyFileOperations::Step(const Fault& fault) {
  switch (fault.fault) {
    case DiskFault::kInUse:
      return FileStep::kInUse;
    case DiskFault::kKilled:
      throw ProcessKilled{};
    case DiskFault::kOutOfMemory:
      throw std::bad_alloc();
    case DiskFault::kDenied:
    case DiskFault::kDiskFull:
    case DiskFault::kChanged:
      break;
  }
  return FileStep::kFailed;
}

const FaultyFileOperations::Fault* FaultyFileOperations::Hit(FileOperation operation, const fs::path& first,
                                                             const fs::path& second) {
  for (Fault& fault : faults_) {
    if (fault.operation != operation || fault.triesLeft == 0) continue;
    if (!Names(first, fault.fileName) && !Names(second, fault.fileName)) continue;
    if (fault.passing > 0) {
      --fault.passing;
      return nullptr;
    }
    if (fault.triesLeft > 0) --fault.triesLeft;
    return &fault;
  }
  return nullptr;
}

FileStep FaultyFileOperations::MoveNoReplace(const fs::path& from, const fs::path& to) {
  if (const Fault* fault = Hit(FileOperation::kMove, from, to)) return Step(*fault);
  return SystemFileOperations().MoveNoReplace(from, to);
}

FileStep FaultyFileOperations::Replace(const fs::path& from, const fs::path& to) {
  if (const Fault* fault = Hit(FileOperation::kReplace, from, to)) return Step(*fault);
  return SystemFileOperations().Replace(from, to);
}

FileStep FaultyFileOperations::Delete(const fs::path& path) {
  if (const Fault* fault = Hit(FileOperation::kDelete, path, {})) return Step(*fault);
  return SystemFileOperations().Delete(path);
}

FileStep FaultyFileOperations::MoveHeld(OwnedFile& file, const fs::path& to, bool replace) {
  if (const Fault* fault = Hit(replace ? FileOperation::kReplace : FileOperation::kMove, file.Path(), to)) {
    return Step(*fault);
  }
  return SystemFileOperations().MoveHeld(file, to, replace);
}

bool FaultyFileOperations::CopyToNew(const fs::path& from, const fs::path& to) {
  const Fault* fault = Hit(FileOperation::kCopy, from, to);
  if (!fault) return SystemFileOperations().CopyToNew(from, to);
  switch (fault->fault) {
    case DiskFault::kOutOfMemory:
      throw std::bad_alloc();
    case DiskFault::kKilled:
      WriteFirstHalf(from, to);
      throw ProcessKilled{};
    case DiskFault::kDiskFull: {
      WriteFirstHalf(from, to);
      std::error_code ignored;
      fs::remove(to, ignored);
      return false;
    }
    case DiskFault::kChanged: {
      std::ofstream out(to, std::ios::binary);
      out << "changed after its check";
      return static_cast<bool>(out);
    }
    case DiskFault::kInUse:
    case DiskFault::kDenied:
      break;
  }
  return false;
}

std::string FaultyFileOperations::ProgramsHolding(const fs::path& file) {
  for (const Fault& fault : faults_) {
    if (fault.fault == DiskFault::kInUse && fault.triesLeft != 0 && Names(file, fault.fileName)) return holders_;
  }
  return {};
}

}  // namespace updater::test_support
