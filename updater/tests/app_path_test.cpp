#include "updater/core/files/app_path.h"

#include <gtest/gtest.h>

#include "common/platform/utf8_path.h"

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
      {"sub\\.\\a.dll", true},
      // Joined to AppDir a run of separators is one: these stay inside.
      {"\\sub\\a.dll", true},
      {"/etc/passwd", true},
      {"\\\\server\\share\\a.dll", true},
      {"..\\a.dll", false},
      {"../a.dll", false},
      {"sub\\..\\..\\a.dll", false},
      {"sub\\..", false},
      {"sub\\...\\a.dll", false},
      {"sub\\. .\\a.dll", false},
      {"sub\\.. \\a.dll", false},
      {"C:\\Windows\\a.dll", false},
      {"c:a.dll", false},
      {"a.dll:stream", false},
      {std::string("a\0.dll", 6), false},
      {"s\tb\\q.dll", false},
      {"a\r\n.dll", false},
      {"a\x1f.dll", false},
      {"a\x7f.dll", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StaysInAppDir(c.relative), c.inside) << c.relative;
}

TEST(AppPathTest, RefusesNamesWindowsReadsAsDevicesOrShortens) {
  struct Case {
    std::string relative;
    bool plain;
  } cases[] = {
      {"", true},
      {"a.dll", true},
      {"sub\\a.dll", true},
      {"CONFIG.SYS", true},
      {"console.txt", true},
      {"COM10.txt", true},
      {"NULL", true},
      {"sub\\.hidden", true},
      {"CON", false},
      {"CON.txt", false},
      {"con.tar.gz", false},
      {"sub\\PRN.dll", false},
      {"AUX\\a.dll", false},
      {"nul.", false},
      {"Nul .txt", false},
      {"COM1.txt", false},
      {"com9", false},
      {"LPT1", false},
      {"lpt9.dl_", false},
      {"COM\xC2\xB9.txt", false},
      {"COM0", false},
      {"lpt0.dl_", false},
      {"com\xC2\xB2", false},
      {"COM\xC2\xB3.log", false},
      {"LPT\xC2\xB9.txt", false},
      {"lpt\xC2\xB2", false},
      {"LPT\xC2\xB3 .txt", false},
      {"COM\xC2\xB9\xC2\xB9", true},
      {"CONIN$", false},
      {"conout$.log", false},
      {"dot.txt.", false},
      {"blank.txt ", false},
      {"sub.\\a.dll", false},
      {"sub \\a.dll", false},
      {"sub\\.\\a.dll", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainWindowsName(c.relative), c.plain) << c.relative;
}

TEST(AppPathTest, OnlyANameEndingInANameNamesAFile) {
  struct Case {
    const char* relative;
    bool file;
  } cases[] = {
      {"a.dll", true}, {"sub\\a.dll", true}, {"/sub/a", true}, {"", false},
      {"\\", false},   {"//\\", false},      {"sub\\", false}, {"sub/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesAFile(c.relative), c.file) << c.relative;
}

TEST(AppPathTest, JoinsAsWindowsReadsAPath) {
  struct Case {
    const char* relative;
    const char* joined;
  } cases[] = {
      {"sub\\a.dll", "/opt/clinic/sub/a.dll"},      {"suba.dll", "/opt/clinic/suba.dll"},
      {"升级说明.txt", "/opt/clinic/升级说明.txt"}, {"", "/opt/clinic/"},
      {"\\sub\\a.dll", "/opt/clinic/sub/a.dll"},    {"sub\\\\//a.dll", "/opt/clinic/sub/a.dll"},
      {"/etc/passwd", "/opt/clinic/etc/passwd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InAppDir("/opt/clinic/", c.relative), common::PathFromUtf8(c.joined)) << c.relative;
  }
  EXPECT_EQ(CanonicalRelative("//sub\\/deeper\\"), "sub\\deeper\\");
}

}  // namespace
}  // namespace updater
