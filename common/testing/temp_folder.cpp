#include "common/testing/temp_folder.h"

#include <random>
#include <stdexcept>
#include <string>

namespace common::test_support {

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, std::string_view stem) {
  static std::mt19937_64 random{std::random_device{}()};
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path folder = parent / (std::string(stem) + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // False without an error: the name is taken, so another is drawn.
    if (std::filesystem::create_directory(folder, error)) return folder;
    if (error) break;
  }
  throw std::runtime_error("cannot make a folder in " + parent.string());
}

TempFolder::TempFolder(std::string_view stem) : TempFolder(std::filesystem::temp_directory_path(), stem) {}

TempFolder::TempFolder(const std::filesystem::path& parent, std::string_view stem)
    : path_(MakeUniqueFolder(parent, stem)) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace common::test_support
