#include "updater/core/process/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "updater/core/process/process_control.h"
#include "updater/tests/process/process_test_support_posix.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// The locks of these tests live in a folder of their own, given as the
// user's runtime folder, and vanish with it.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtimeBefore_ = runtime;
    setenv("XDG_RUNTIME_DIR", sandbox_.Folder().c_str(), 1);
  }
  void TearDown() override {
    if (runtimeBefore_) {
      setenv("XDG_RUNTIME_DIR", runtimeBefore_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  test_support::ProcessSandbox sandbox_;
  std::optional<std::string> runtimeBefore_;
};

// A lock name of this test run alone.
std::string LockName(const char* what) { return std::string("QlTestLock-") + what + "-" + std::to_string(getpid()); }

// Whether a new process could take the lock `name` now.
bool OtherProcessAcquires(const std::string& name) {
  pid_t child = fork();
  if (child == 0) _exit(SingleInstance(name).Acquired() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  std::string name = LockName("release");
  {
    SingleInstance first(name);
    ASSERT_TRUE(first.Acquired());
    EXPECT_FALSE(OtherProcessAcquires(name));
    EXPECT_FALSE(SingleInstance(name).Acquired());
    EXPECT_TRUE(OtherProcessAcquires(LockName("unrelated")));
  }
  EXPECT_TRUE(OtherProcessAcquires(name));
  EXPECT_TRUE(SingleInstance(name).Acquired());
}

TEST_F(SingleInstanceTest, HolderKilledLeavesNoStaleLock) {
  std::string name = LockName("killed");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    SingleInstance lock(name);
    char answer = lock.Acquired() ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &answer, 1);
    (void)ignored;
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');

  EXPECT_FALSE(SingleInstance(name).Acquired());
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(SingleInstance(name).Acquired());
}

TEST_F(SingleInstanceTest, StartedProgramDoesNotCarryTheLock) {
  std::filesystem::path pidFile = sandbox_.Folder() / "started.pid";
  std::filesystem::path program =
      sandbox_.WriteFile("ZAdede.exe",
                         "#!/bin/sh\necho $$ > '" + pidFile.string() + ".tmp'\nmv '" + pidFile.string() + ".tmp' '" +
                             pidFile.string() + "'\nexec sleep 300\n",
                         0755);
  std::string name = LockName("started");
  {
    SingleInstance holder(name);
    ASSERT_TRUE(holder.Acquired());
    ASSERT_TRUE(StartProgram(program));
  }
  for (int i = 0; i < 3000 && !std::filesystem::exists(pidFile); ++i) std::this_thread::sleep_for(10ms);
  pid_t started = 0;
  std::ifstream(pidFile) >> started;
  ASSERT_GT(started, 0);

  EXPECT_TRUE(OtherProcessAcquires(name));
  kill(started, SIGKILL);
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderTheLockIsAUserFileInTmp) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string name = LockName("tmp");
  std::filesystem::path file = "/tmp/" + name + "-" + std::to_string(geteuid()) + ".lock";
  {
    SingleInstance first(name);
    ASSERT_TRUE(first.Acquired());
    EXPECT_FALSE(OtherProcessAcquires(name));
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_TRUE(OtherProcessAcquires(name));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace updater
