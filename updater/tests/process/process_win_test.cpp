// What only Windows shows of stopping programs and of the single-instance
// lock: processes found through ToolHelp by image name, and the named mutex
// seen from another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/testing/process.h"
#include "common/testing/temp_folder.h"
#include "updater/core/process/process_control.h"
#include "updater/core/process/single_instance.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using common::test_support::RunProgram;
using common::test_support::TempFolder;
using std::chrono::seconds;

// A copy of the test helper `probe` under `fileName` in `folder`.
fs::path ProbeCopy(const char* probe, const TempFolder& folder, const char* fileName) {
  const fs::path copy = folder.Path() / fileName;
  fs::copy_file(probe, copy);
  return copy;
}

// Starts the sleeping helper as `fileName` from `folder`; true once it runs.
bool StartSleeper(const TempFolder& folder, const char* fileName) {
  if (!StartProgram(ProbeCopy(SLEEP_PROBE, folder, fileName))) return false;
  for (int tries = 0; tries < 250; ++tries) {
    if (!WaitForNoProcess(fileName, seconds(0))) return true;
    Sleep(20);
  }
  return false;
}

TEST(KillProcessByNameWin, StopsARunningProgramFoundThroughToolHelpRegardlessOfCase) {
  TempFolder folder("qlprocess");
  ASSERT_TRUE(StartSleeper(folder, "QLTESTSLEEP1.exe"));

  EXPECT_NE(KillProcessByName("qltestsleep1.EXE"), 0);
  EXPECT_TRUE(WaitForNoProcess("QLTESTSLEEP1.exe", seconds(5)));
}

TEST(KillProcessByNameWin, NearMissStopsNothing) {
  TempFolder folder("qlprocess");
  ASSERT_TRUE(StartSleeper(folder, "QLTESTSLEEP2.exe"));

  EXPECT_EQ(KillProcessByName("QLTESTSLEEP.exe"), 0);
  EXPECT_FALSE(WaitForNoProcess("QLTESTSLEEP2.exe", seconds(0)));
  KillProcessByName("QLTESTSLEEP2.exe");
  EXPECT_TRUE(WaitForNoProcess("QLTESTSLEEP2.exe", seconds(5)));
}

TEST(KillProcessByNameWin, CallerOfItsOwnNameEndsWithExitCodeZero) {
  TempFolder folder("qlprocess");
  const fs::path self = ProbeCopy(SELF_KILL_PROBE, folder, "QLSELFKILL.exe");
  EXPECT_EQ(RunProgram({self.string(), "QLSELFKILL.exe"}), 0);
}

TEST(SingleInstanceWin, NamedMutexRefusesAnotherProcessUntilReleased) {
  const char* name = "ClinicLockProbeTest";
  {
    const SingleInstance held(name);
    ASSERT_TRUE(held.Acquired());
    EXPECT_EQ(RunProgram({LOCK_PROBE, name}), 1);
  }
  EXPECT_EQ(RunProgram({LOCK_PROBE, name}), 0);
}

}  // namespace
}  // namespace updater
