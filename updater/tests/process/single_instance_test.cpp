#include "updater/core/process/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "updater/core/process/process_control.h"
#include "updater/tests/process/process_test_support.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// A lock name of this test run alone.
std::string LockName(const char* what) { return std::string("QlTestLock-") + what + "-" + std::to_string(getpid()); }

// Whether a new process could take the lock `name` now.
bool OtherProcessAcquires(const std::string& name) {
  pid_t child = fork();
  if (child == 0) _exit(SingleInstance(name).acquired() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  std::string name = LockName("release");
  {
    SingleInstance first(name);
    ASSERT_TRUE(first.acquired());
    EXPECT_FALSE(OtherProcessAcquires(name));
    EXPECT_FALSE(SingleInstance(name).acquired());
    EXPECT_TRUE(OtherProcessAcquires(LockName("unrelated")));
  }
  EXPECT_TRUE(OtherProcessAcquires(name));
  EXPECT_TRUE(SingleInstance(name).acquired());
}

TEST(SingleInstance, HolderKilledLeavesNoStaleLock) {
  std::string name = LockName("killed");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    SingleInstance lock(name);
    char answer = lock.acquired() ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &answer, 1);
    (void)ignored;
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');

  EXPECT_FALSE(SingleInstance(name).acquired());
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(SingleInstance(name).acquired());
}

TEST(SingleInstance, StartedProgramDoesNotCarryTheLock) {
  testing::ProcessSandbox sandbox;
  std::filesystem::path pidFile = sandbox.folder() / "started.pid";
  std::filesystem::path program = sandbox.WriteFile(
      "ZAdede.exe", "#!/bin/sh\necho $$ > '" + pidFile.string() + ".tmp'\nmv '" + pidFile.string() + ".tmp' '" +
                        pidFile.string() + "'\nexec sleep 300\n",
      0755);
  std::string name = LockName("started");
  {
    SingleInstance holder(name);
    ASSERT_TRUE(holder.acquired());
    ASSERT_TRUE(StartProgram(program));
  }
  for (int i = 0; i < 3000 && !std::filesystem::exists(pidFile); ++i) std::this_thread::sleep_for(10ms);
  pid_t started = 0;
  std::ifstream(pidFile) >> started;
  ASSERT_GT(started, 0);

  EXPECT_TRUE(OtherProcessAcquires(name));
  kill(started, SIGKILL);
}

}  // namespace
}  // namespace updater
