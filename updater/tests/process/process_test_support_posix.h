// Test support: real processes under chosen names in a private temporary
// folder. Every process started here is stopped and reaped at the end of the
// test, so no test leaves processes or zombies behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace updater::test_support {

class ProcessSandbox {
 public:
  ProcessSandbox();   // makes the folder (readable by all users)
  ~ProcessSandbox();  // stops and reaps what is left, removes the folder

  const std::filesystem::path& Folder() const { return folder_; }

  // Copies the system's sleep program to Folder()/`fileName`.
  std::filesystem::path SleepProgram(const std::string& fileName);

  // Writes `text` to Folder()/`fileName` with the permissions `mode`.
  std::filesystem::path WriteFile(const std::string& fileName, const std::string& text, unsigned mode);

  // Runs `program` with first argument `argv0` followed by `args`, as user
  // `uid` when it is given (the test runs as root for that), and returns once
  // the program has replaced the child. Fails the test when it cannot start.
  pid_t Start(const std::filesystem::path& program, const std::string& argv0,
              const std::vector<std::string>& args = {"300"}, int uid = -1);

  // Waits for a started process to end; returns its wait status.
  int Reap(pid_t pid);

  // Whether the started process `pid` still runs: it is sent SIGTERM and
  // reaped; a process that was sent SIGKILL before reports SIGKILL instead.
  bool SurvivedUntilNow(pid_t pid);

 private:
  std::filesystem::path folder_;
  std::set<pid_t> running_;
};

// The user id of "nobody".
int NobodyUid();

// Gives up the caller's user and groups for user `uid` (its group being the
// same number). For a freshly forked child; returns whether it worked.
bool BecomeUser(int uid);

}  // namespace updater::test_support
