#include "updater/core/app_path.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(AppPathTest, RefusesEveryNameThatLeavesTheFolder) {
  struct Case {
    std::string relative;
    bool inside;
  } cases[] = {
      {"", true},
      {"a.dll", true},
      {"sub\\a.dll", true},
      {"sub\\deeper\\a.dll", true},
      {"sub/a.dll", true},
      {"suba.dll", true},
      {"..a.dll", true},
      {"a..\\b.dll", true},
      {"..\\a.dll", false},
      {"../a.dll", false},
      {"sub\\..\\..\\a.dll", false},
      {"sub\\..", false},
      {"\\a.dll", false},
      {"/etc/passwd", false},
      {"\\\\server\\share\\a.dll", false},
      {"C:\\Windows\\a.dll", false},
      {"c:a.dll", false},
      {"a.dll:stream", false},
      {std::string("a\0.dll", 6), false},
  };
  for (const Case& c : cases) EXPECT_EQ(StaysInAppDir(c.relative), c.inside) << c.relative;
}

TEST(AppPathTest, JoinsUnchangedAndMapsBackslashesToFolders) {
  EXPECT_EQ(InAppDir("/opt/clinic/", "sub\\a.dll"), std::filesystem::path("/opt/clinic/sub/a.dll"));
  EXPECT_EQ(InAppDir("/opt/clinic/", "suba.dll"), std::filesystem::path("/opt/clinic/suba.dll"));
  EXPECT_EQ(InAppDir("/opt/clinic/", "升级说明.txt"), std::filesystem::path("/opt/clinic/升级说明.txt"));
  EXPECT_EQ(InAppDir("/opt/clinic/", ""), std::filesystem::path("/opt/clinic/"));
}

}  // namespace
}  // namespace updater
