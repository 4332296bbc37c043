// Temporary folders of the tests, on every system: each is new (never one
// that existed before) and named `<stem>-<random>` below its parent.
// Throws std::runtime_error when no folder can be made, failing the test.
#pragma once

#include <filesystem>
#include <string_view>

namespace common::test_support {

// Makes a new folder below `parent` and returns its path; the caller removes it.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, std::string_view stem);

// A new folder below the system's temporary folder (or `parent`), removed
// with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(std::string_view stem = "clinic-test");
  TempFolder(const std::filesystem::path& parent, std::string_view stem);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace common::test_support
