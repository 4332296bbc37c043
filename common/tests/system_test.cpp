#include "common/platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/utf8_path.h"

namespace common {
namespace {

TEST(System, ProgramFolderIsTheExecutablesNotTheWorkingFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::path folder = ProgramFolder();
  std::string appDir = AppDir();
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(folder / TEST_EXECUTABLE_NAME));
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  ASSERT_FALSE(appDir.empty());
  EXPECT_EQ(appDir.back(), separator);
  EXPECT_EQ(appDir, PathToUtf8(folder) + separator);
}

TEST(System, ComputerNameIsKnown) { EXPECT_FALSE(ComputerName().empty()); }

}  // namespace
}  // namespace common
