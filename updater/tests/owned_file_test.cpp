#include "updater/core/files/owned_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

// What stands at "file" in a folder before OpenOwn: only the updater's own
// plain file opens.
TEST(OwnedFileTest, OnlyAFileOfOurOwnOpens) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> make;  // makes folder / "file"
    const char* problem;                               // empty: it opens
    bool posixOnly = false;
  } cases[] = {
      {"our own file", [](const fs::path& folder) { WriteFile(folder / "file", "ours"); }, ""},
      {"nothing there", [](const fs::path&) {}, ""},
      {"a folder", [](const fs::path& folder) { fs::create_directory(folder / "file"); }, "a folder"},
      {"a second name of another file",
       [](const fs::path& folder) {
         WriteFile(folder / "other", "linked");
         fs::create_hard_link(folder / "other", folder / "file");
       },
       "a file with other names (hard links)"},
      {"a link",
       [](const fs::path& folder) {
         WriteFile(folder / "target", "elsewhere");
         fs::create_symlink(folder / "target", folder / "file");
       },
       "a link", true},
      {"writable by the group",
       [](const fs::path& folder) {
         WriteFile(folder / "file", "shared");
         fs::permissions(folder / "file", fs::perms::group_write, fs::perm_options::add);
       },
       "writable by other users", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && !kPosix) continue;
    const TempFolder folder;
    c.make(folder.Path());
    const OwnedFile file = OwnedFile::OpenOwn(folder.Path() / "file");
    EXPECT_EQ(file.Problem(), c.problem);
    EXPECT_EQ(file.IsOpen(), std::string(c.name) == "our own file");
  }
}

TEST(OwnedFileTest, AFileAnotherUserOwnsDoesNotOpen) {
  if (!test_support::OtherUser::Available()) GTEST_SKIP() << test_support::OtherUser::Why();
  const TempFolder folder;
  fs::permissions(folder.Path(), fs::perms::all | fs::perms::sticky_bit);
  test_support::OtherUser::Run([&] { WriteFile(folder.Path() / "file", "planted"); });
  const OwnedFile file = OwnedFile::OpenOwn(folder.Path() / "file");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Problem(), "owned by another user");
}

// Another program that holds the file open (on Windows it may write it)
// keeps it from being taken.
TEST(OwnedFileTest, AFileAnotherProgramHoldsDoesNotOpen) {
  if (kPosix) GTEST_SKIP() << "POSIX has no sharing modes: ownership alone keeps writers out";
  const TempFolder folder;
  WriteFile(folder.Path() / "file", "held");
  test_support::BusyFile busy(folder.Path() / "file");
  if (!busy.Held()) GTEST_SKIP() << "the file could not be held";
  const OwnedFile file = OwnedFile::OpenOwn(folder.Path() / "file");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Problem(), "held open by another program");
}

// A name that is taken, by a link above all, is never written through.
TEST(OwnedFileTest, CreateNewNeverUsesATakenName) {
  const TempFolder folder;
  WriteFile(folder.Path() / "taken", "before");
  EXPECT_FALSE(OwnedFile::CreateNew(folder.Path() / "taken").IsOpen());
  EXPECT_EQ(ReadFile(folder.Path() / "taken"), "before");
  if (kPosix) {
    fs::create_symlink(folder.Path() / "outside", folder.Path() / "link");
    const OwnedFile file = OwnedFile::CreateNew(folder.Path() / "link");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Problem(), "its name is taken");
    EXPECT_FALSE(fs::exists(folder.Path() / "outside"));
  }
}

// What is written, read back and moved goes through the one handle.
TEST(OwnedFileTest, AHeldFileIsWrittenReadAndMovedThroughItsHandle) {
  const TempFolder folder;
  OwnedFile file = OwnedFile::CreateNew(folder.Path() / "new");
  ASSERT_TRUE(file.IsOpen()) << file.Problem();
  EXPECT_TRUE(file.Append("abc"));
  EXPECT_TRUE(file.Append("def"));
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(file.Size(), 6);
  WriteFile(folder.Path() / "there", "old");
  EXPECT_EQ(file.MoveTo(folder.Path() / "there", false), FileStep::kFailed);
  EXPECT_EQ(ReadFile(folder.Path() / "there"), "old");
  EXPECT_EQ(file.MoveTo(folder.Path() / "there", true), FileStep::kDone);
  EXPECT_EQ(file.Path(), folder.Path() / "there");
  std::string read;
  EXPECT_TRUE(file.ReadAll([&](std::string_view bytes) { read += bytes; }));
  EXPECT_EQ(read, "abcdef");
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.Size(), 0);
  file.Close();
  EXPECT_FALSE(fs::exists(folder.Path() / "new"));
  EXPECT_TRUE(OwnedFile::OpenOwn(folder.Path() / "there").IsOpen());
}

TEST(OwnedFileTest, AFolderAnotherUserMadeIsNotOurs) {
  const TempFolder folder;
  fs::create_directories(folder.Path() / "ours" / "deeper");
  EXPECT_EQ(WhyNotOwnFolder(folder.Path(), folder.Path() / "ours" / "deeper"), "");
  EXPECT_EQ(WhyNotOwnFolder(folder.Path(), folder.Path() / "missing"), "");
  if (kPosix) {
    fs::create_directory_symlink(folder.Path() / "ours", folder.Path() / "link");
    EXPECT_EQ(WhyNotOwnFolder(folder.Path(), folder.Path() / "link" / "deeper"),
              "the folder " + (folder.Path() / "link").string() + " is a link");
  }
  if (!test_support::OtherUser::Available()) return;
  fs::permissions(folder.Path(), fs::perms::all | fs::perms::sticky_bit);
  test_support::OtherUser::Run([&] { fs::create_directory(folder.Path() / "theirs"); });
  EXPECT_EQ(WhyNotOwnFolder(folder.Path(), folder.Path() / "theirs"),
            "the folder " + (folder.Path() / "theirs").string() + " is owned by another user");
}

}  // namespace
}  // namespace updater
