#include "common/platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace common {
namespace {

TEST(System, ProgramFolderIsTheExecutablesNotTheWorkingFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::path folder = ProgramFolder();
  std::string appDir = AppDir();
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(folder / "common_tests"));
  ASSERT_FALSE(appDir.empty());
  EXPECT_EQ(appDir.back(), '/');
  EXPECT_EQ(appDir, folder.string() + "/");
}

TEST(System, ComputerNameIsKnown) { EXPECT_FALSE(ComputerName().empty()); }

}  // namespace
}  // namespace common
