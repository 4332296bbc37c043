#include "updater/core/check/manifest.h"

#include <gtest/gtest.h>

#include "common/text/gbk.h"
#include "updater/tests/test_support.h"

namespace updater {
namespace {

std::vector<int> Numbers(const Manifest& manifest) {
  std::vector<int> numbers;
  for (const ManifestEntry& entry : manifest.Entries()) numbers.push_back(entry.number);
  return numbers;
}

TEST(ManifestTest, MissingKeysGiveTheDefaults) {
  const Manifest empty = Manifest::Parse("");
  EXPECT_EQ(empty.LatestDate(), "2007-10-1");
  EXPECT_EQ(empty.LatestVersion(), "V5.4");
  EXPECT_TRUE(empty.Entries().empty());

  const Manifest onlyVersion = Manifest::Parse("[ver]\r\nver1=V6.1\r\n");
  EXPECT_EQ(onlyVersion.LatestVersion(), "V6.1");
  EXPECT_EQ(onlyVersion.LatestDate(), "2007-10-1");

  const Manifest missingFile = Manifest::Load("/nonexistent/Update.txt");
  EXPECT_EQ(missingFile.LatestVersion(), "V5.4");
}

TEST(ManifestTest, ReadsGbkValuesAndNamesInAnyCase) {
  const Manifest manifest = Manifest::Parse(
      common::Utf8ToGbk("[DATE1]\r\nDate2=2008-3-5\r\n[Ver]\r\nVER1=V6.0 正式版\r\n"
                        "[upfile1]\r\nUPFILE1=报表.dl_\r\n[PATH1]\r\npath1=报表\\\r\n[Hz1]\r\nhZ1=dll\r\n"));
  EXPECT_EQ(manifest.LatestDate(), "2008-3-5");
  EXPECT_EQ(manifest.LatestVersion(), "V6.0 正式版");
  ASSERT_EQ(manifest.Entries().size(), 1u);
  const ManifestEntry entry = manifest.Entries()[0];
  EXPECT_EQ(entry.number, 1);
  EXPECT_EQ(entry.serverName, "报表.dl_");
  EXPECT_EQ(entry.subFolder, "报表\\");
  EXPECT_EQ(entry.extension, "dll");
}

// Saved as "Unicode" by Notepad: read as Windows' profile functions read it.
TEST(ManifestTest, ReadsAUtf16ManifestWithItsByteOrderMark) {
  const std::string bytes =
      test_support::Utf16LeWithMark("[date1]\r\ndate2=2008-3-5\r\n[ver]\r\nver1=V6.0\r\n"
                                    "[UPfile1]\r\nUPfile1=报表.dl_\r\n[hz1]\r\nhz1=dll\r\n");
  const Manifest manifest = Manifest::Parse(bytes);
  EXPECT_EQ(manifest.LatestDate(), "2008-3-5");
  EXPECT_EQ(manifest.LatestVersion(), "V6.0");
  ASSERT_EQ(manifest.Entries().size(), 1u);
  EXPECT_EQ(FinalName(manifest.Entries()[0]), "报表.dll");
}

TEST(ManifestTest, EntriesRunFromOneToTwoHundredWithGaps) {
  const Manifest manifest = Manifest::Parse(
      "[UPfile1]\nUPfile1=a.dl_\n[UPfile7]\nUPfile7=b.dl_\n[UPfile200]\nUPfile200=c.dl_\n"
      "[UPfile201]\nUPfile201=d.dl_\n[UPfile0]\nUPfile0=e.dl_\n[UPfile3]\nUPfile3=\n"
      "[UPfile01]\nUPfile01=f.dl_\n");
  EXPECT_EQ(Numbers(manifest), (std::vector<int>{1, 7, 200}));
}

TEST(ManifestTest, FinalNameReplacesTheLastThreeCharacters) {
  struct Case {
    const char* server;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"report.dl_", "dll", "report.dll"},
      {"report.dl_", "", "report."},
      {"abc", "exe", "exe"},
      {"ab", "dll", "dll"},
      {"报表模板.xl_", "xls", "报表模板.xls"},
      {"数据库", "mdb", "mdb"},
      {"dir/a.dl_", "dll", "dir/a.dll"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinalName(ManifestEntry{1, c.server, "", c.extension}), c.expected) << c.server;
  }
}

TEST(ManifestTest, PathsJoinTheSubFolderUnchanged) {
  const std::string url = "http://site/DownLoad/Access_mzsf/";
  const EntryPaths withFolder = PathsOf({1, "a.dl_", "sub\\", "dll"}, url);
  EXPECT_EQ(withFolder.downloadTarget, "sub\\a.dl_");
  EXPECT_EQ(withFolder.installSource, "sub\\a.dl_");
  EXPECT_EQ(withFolder.finalName, "a.dll");
  EXPECT_EQ(withFolder.inSubFolder, "sub\\a.dll");

  // Without its trailing backslash the folder runs into the file name.
  const EntryPaths glued = PathsOf({1, "a.dl_", "sub", "dll"}, url);
  EXPECT_EQ(glued.downloadTarget, "suba.dl_");
  EXPECT_EQ(glued.inSubFolder, "suba.dll");

  // A '/' in the server name: saved under the last part, looked for whole.
  const EntryPaths nested = PathsOf({1, "dir/a.dl_", "", "dll"}, url);
  EXPECT_EQ(nested.downloadTarget, "a.dl_");
  EXPECT_EQ(nested.installSource, "dir/a.dl_");
}

TEST(ManifestTest, AnEntryReachingOutsideTheFolderIsUnsafe) {
  const std::string url = "http://site/u/";
  EXPECT_TRUE(IsSafe(PathsOf({1, "a.dl_", "sub\\", "dll"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "a.dl_", "..\\", "dll"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "a.dl_", "C:\\Windows\\", "dll"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "../a.dl_", "", "dll"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "a.dl_", "", "\\..\\..\\x"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "a.dl_", "s\tb\\", "dll"}, url)));
  // A server name ending in '/' gives the download no name.
  EXPECT_FALSE(IsSafe(PathsOf({1, "abc/", "", ""}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "abc/", "sub\\", "dll"}, url)));
  EXPECT_FALSE(IsSafe(PathsOf({1, "x/", "", ""}, url)));
  EXPECT_EQ(WhyUnsafe(PathsOf({1, "abc/", "", ""}, url)),
            "names no file (it is empty or ends with a folder separator)");
  // Joined after AppDir, a leading separator stays inside it.
  EXPECT_TRUE(IsSafe(PathsOf({1, "a.dl_", "\\sub\\", "dll"}, url)));
  EXPECT_TRUE(IsSafe(PathsOf({1, "a.dl_", "/etc/", "dll"}, url)));
}

}  // namespace
}  // namespace updater
