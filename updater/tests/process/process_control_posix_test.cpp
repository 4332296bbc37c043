#include "updater/core/process/process_control.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "updater/tests/process/process_test_support_posix.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using test_support::ProcessSandbox;

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Runs `work` in a child process that has given up root for "nobody", and
// returns the child's exit code.
template <typename Work>
int AsNobody(Work work) {
  pid_t child = fork();
  if (child == 0) {
    if (!test_support::BecomeUser(test_support::NobodyUid())) _exit(99);
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KillProcessByName, StopsEveryMatchRegardlessOfAsciiCase) {
  ProcessSandbox sandbox;
  std::filesystem::path upper = sandbox.SleepProgram("QlTestProbe1.exe");
  std::filesystem::path lower = sandbox.SleepProgram("qltestprobe1.EXE");
  std::filesystem::path other = sandbox.SleepProgram("renamed-probe");
  pid_t byBothImages = sandbox.Start(upper, upper.string());
  pid_t byArgumentCase = sandbox.Start(lower, lower.string());
  pid_t byWindowsPath = sandbox.Start(other, "C:\\Clinic\\QLTESTPROBE1.exe");
  pid_t byExecutableOnly = sandbox.Start(upper, "unrelated-argument");

  EXPECT_NE(KillProcessByName("QlTestProbe1.EXE"), 0);

  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(byBothImages)));
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(byArgumentCase)));
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(byWindowsPath)));
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(byExecutableOnly)));
}

TEST(KillProcessByName, ProgramWhoseFileWasRemovedStillMatches) {
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe7.exe");
  pid_t probe = sandbox.Start(program, "unrelated-argument");
  std::filesystem::remove(program);

  EXPECT_NE(KillProcessByName("QlTestProbe7.exe"), 0);
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(probe)));
}

TEST(KillProcessByName, NearMissesStopNothing) {
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe2.exe");
  pid_t probe = sandbox.Start(program, "C:\\Clinic\\QlTestProbe2.exe");
  for (const char* name : {"QlTestProbe2", "QlTestProbe2.ex", "QlTestProbe2.exe.bak", "Probe2.exe", "QlTestProbe*",
                           "D:\\Clinic\\QlTestProbe2.exe", "/tmp/QlTestProbe2.exe", ""}) {
    EXPECT_EQ(KillProcessByName(name), 0) << name;
  }
  EXPECT_TRUE(sandbox.SurvivedUntilNow(probe));
}

TEST(KillProcessByName, NameWithFolderMatchesOnlyThatPath) {
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe3.exe");
  pid_t windowsStyle = sandbox.Start(program, "C:\\Clinic\\QlTestProbe3.exe");
  pid_t posixStyle = sandbox.Start(program, "QlTestProbe3.exe");

  EXPECT_NE(KillProcessByName("c:\\CLINIC\\qltestprobe3.exe"), 0);
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(windowsStyle)));
  // Its executable's path is the other process's only full image.
  EXPECT_TRUE(sandbox.SurvivedUntilNow(posixStyle));

  pid_t again = sandbox.Start(program, "QlTestProbe3.exe");
  EXPECT_NE(KillProcessByName(program.string()), 0);
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(again)));
}

TEST(KillProcessByName, ProcessWeMayNotStopGivesZeroAndStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes of two users";
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe4.exe");
  pid_t rootOwned = sandbox.Start(program, program.string());

  EXPECT_EQ(AsNobody([] { return KillProcessByName("QlTestProbe4.exe"); }), 0);
  EXPECT_TRUE(sandbox.SurvivedUntilNow(rootOwned));
}

TEST(KillProcessByName, WalkGoesOnPastAProcessWeMayNotStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes of two users";
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe5.exe");
  pid_t rootOwned = sandbox.Start(program, program.string());
  pid_t nobodyOwned = sandbox.Start(program, program.string(), {"300"}, test_support::NobodyUid());
  // The walk follows process ids; the result is that of the later one.
  ASSERT_LT(rootOwned, nobodyOwned) << "process ids wrapped around";

  EXPECT_EQ(AsNobody([] { return KillProcessByName("QlTestProbe5.exe") != 0 ? 1 : 0; }), 1);
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(nobodyOwned)));
  EXPECT_TRUE(sandbox.SurvivedUntilNow(rootOwned));
}

TEST(KillProcessByName, CallerOfItsOwnNameEndsWithExitCodeZero) {
  ProcessSandbox sandbox;
  std::filesystem::path probe = sandbox.Folder() / "QlTestSelf.exe";
  std::filesystem::copy_file(SELF_KILL_PROBE, probe);
  pid_t self = sandbox.Start(probe, probe.string(), {"qltestself.EXE"});
  int status = sandbox.Reap(self);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WaitForNoProcess, TrueOnceStoppedFalseWhileOneRuns) {
  ProcessSandbox sandbox;
  std::filesystem::path program = sandbox.SleepProgram("QlTestProbe6.exe");
  pid_t first = sandbox.Start(program, program.string());
  pid_t second = sandbox.Start(program, program.string());

  EXPECT_FALSE(WaitForNoProcess("qltestprobe6.exe", 50ms));
  kill(first, SIGKILL);
  EXPECT_FALSE(WaitForNoProcess("QlTestProbe6.exe", 50ms));

  EXPECT_NE(KillProcessByName("QlTestProbe6.exe"), 0);
  // Not reaped yet: the stopped children are zombies, which count as ended.
  EXPECT_TRUE(WaitForNoProcess("QlTestProbe6.exe", 30s));
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(first)));
  EXPECT_TRUE(KilledBySigkill(sandbox.Reap(second)));
  EXPECT_EQ(KillProcessByName("QlTestProbe6.exe"), 0);
}

TEST(WaitForNoProcess, TrueAtOnceWhenNothingMatches) { EXPECT_TRUE(WaitForNoProcess("QlTestNoSuchProgram.exe", 0ms)); }

class StartProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(before_); }

  // Whether this process has no child left, ended or not.
  static bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

  // Waits (up to half a minute) for `file` to appear; returns its text.
  static std::string AwaitFile(const std::filesystem::path& file) {
    for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ProcessSandbox sandbox_;
  std::filesystem::path before_;
};

TEST_F(StartProgramTest, StartsTheFileInTheCallersWorkingFolder) {
  std::filesystem::path marker = sandbox_.Folder() / "marker";
  // Written under another name first, so the marker appears complete.
  std::filesystem::path script = sandbox_.WriteFile(
      "update.exe",
      "#!/bin/sh\npwd > '" + marker.string() + ".tmp'\nmv '" + marker.string() + ".tmp' '" + marker.string() + "'\n",
      0644);
  std::filesystem::path work = sandbox_.Folder() / "work";
  std::filesystem::create_directory(work);
  std::filesystem::current_path(work);

  EXPECT_TRUE(StartProgram(script));
  EXPECT_TRUE(NoChildLeft());
  EXPECT_EQ(AwaitFile(marker), work.string() + "\n");
  EXPECT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

TEST_F(StartProgramTest, FileThatCannotRunIsNotStarted) {
  struct Case {
    const char* label;
    std::filesystem::path program;
  };
  const Case cases[] = {
      {"missing file", sandbox_.Folder() / "ZAdede.exe"},
      {"no program inside", sandbox_.WriteFile("update.exe", "MZ this is no program here\n", 0644)},
      {"a folder", sandbox_.Folder()},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(StartProgram(c.program)) << c.label;
    EXPECT_TRUE(NoChildLeft()) << c.label;
  }
}

}  // namespace
}  // namespace updater
