#include "common/platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace common {
namespace {

TEST(System, ProgramFolderIsTheExecutablesNotTheWorkingFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::path folder = ProgramFolder();
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(folder / TEST_EXECUTABLE_NAME));
}

TEST(System, ComputerNameIsKnown) { EXPECT_FALSE(ComputerName().empty()); }

}  // namespace
}  // namespace common
