#include "common/platform/private_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace common {
namespace {

namespace fs = std::filesystem;

// Each folder is new and empty, reachable by its user alone (POSIX mode
// 0700), and goes with all it holds.
TEST(PrivateFolder, IsNewAndGoesWithItsFiles) {
  fs::path kept;
  {
    PrivateFolder first("private-folder-test");
    PrivateFolder second("private-folder-test");
    EXPECT_NE(first.Path(), second.Path());
    ASSERT_TRUE(fs::is_directory(first.Path()));
    EXPECT_TRUE(fs::is_empty(first.Path()));
#ifndef _WIN32
    EXPECT_EQ(fs::status(first.Path()).permissions(), fs::perms::owner_all);
#endif
    std::ofstream(first.Path() / "written", std::ios::binary) << "bytes";
    fs::create_directory(first.Path() / "inner");
    kept = first.Path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace common
