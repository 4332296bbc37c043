// MoveFileNoReplace on the system's own call (rename without replacing on
// POSIX, MoveFileW without MOVEFILE_REPLACE_EXISTING on Windows).
#include "updater/core/files/move_file.h"

#include <gtest/gtest.h>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

TEST(MoveFileNoReplace, MovesToAFreeName) {
  TempFolder dir;
  WriteFile(dir.Path() / "new.tmp", "new");
  EXPECT_EQ(MoveFileNoReplace(dir.Path() / "new.tmp", dir.Path() / "ZAdede.exe"), FileStep::kDone);
  EXPECT_EQ(ReadFile(dir.Path() / "ZAdede.exe"), "new");
  EXPECT_FALSE(fs::exists(dir.Path() / "new.tmp"));
}

TEST(MoveFileNoReplace, LeavesBothFilesWhenTheTargetExists) {
  TempFolder dir;
  WriteFile(dir.Path() / "new.tmp", "new");
  WriteFile(dir.Path() / "ZAdede.exe", "old");
  EXPECT_EQ(MoveFileNoReplace(dir.Path() / "new.tmp", dir.Path() / "ZAdede.exe"), FileStep::kFailed);
  EXPECT_EQ(ReadFile(dir.Path() / "ZAdede.exe"), "old");
  EXPECT_EQ(ReadFile(dir.Path() / "new.tmp"), "new");
}

TEST(MoveFileNoReplace, MissingSourceChangesNothing) {
  TempFolder dir;
  EXPECT_EQ(MoveFileNoReplace(dir.Path() / "new.tmp", dir.Path() / "ZAdede.exe"), FileStep::kFailed);
  EXPECT_FALSE(fs::exists(dir.Path() / "ZAdede.exe"));
}

}  // namespace
}  // namespace updater
