#include "updater/core/files/file_operations.h"

namespace updater {

namespace {

// Hands every operation to the system's call of the same name.
class SystemFiles : public FileOperations {
 public:
  FileStep MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return MoveFileNoReplace(from, to);
  }
  FileStep Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ReplaceFileWith(from, to);
  }
  FileStep Delete(const std::filesystem::path& path) override { return DeleteFileAt(path); }
  bool CopyToNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return CopyToNewFile(from, to);
  }
  FileStep MoveHeld(OwnedFile& file, const std::filesystem::path& to, bool replace) override {
    return file.MoveTo(to, replace);
  }
  std::string ProgramsHolding(const std::filesystem::path& file) override { return updater::ProgramsHolding(file); }
};

}  // namespace

FileOperations& SystemFileOperations() {
  static SystemFiles files;
  return files;
}

}  // namespace updater
