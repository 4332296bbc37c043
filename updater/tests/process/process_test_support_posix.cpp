#include "updater/tests/process/process_test_support_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "common/testing/temp_folder.h"

namespace updater::test_support {

ProcessSandbox::ProcessSandbox() {
  folder_ = common::test_support::MakeUniqueFolder("/tmp", "qlprocess");
  std::filesystem::permissions(folder_, std::filesystem::perms(0755));
}

ProcessSandbox::~ProcessSandbox() {
  for (pid_t pid : running_) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ProcessSandbox::SleepProgram(const std::string& fileName) {
  std::filesystem::path program = folder_ / fileName;
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  return program;
}

std::filesystem::path ProcessSandbox::WriteFile(const std::string& fileName, const std::string& text, unsigned mode) {
  std::filesystem::path file = folder_ / fileName;
  std::ofstream(file, std::ios::binary) << text;
  std::filesystem::permissions(file, std::filesystem::perms(mode));
  return file;
}

pid_t ProcessSandbox::Start(const std::filesystem::path& program, const std::string& argv0,
                            const std::vector<std::string>& args, int uid) {
  std::string path = program.string();
  std::vector<std::string> strings{argv0};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The exec closes this pipe; an error number arriving on it means it failed.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("no fork");
  if (pid == 0) {
    close(report[0]);
    if (uid < 0 || BecomeUser(uid)) execv(path.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t n = read(report[0], &error, sizeof error);
  close(report[0]);
  running_.insert(pid);
  EXPECT_EQ(n, 0) << path << " did not start, errno " << error;
  return pid;
}

int ProcessSandbox::Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running_.erase(pid);
  return status;
}

bool ProcessSandbox::SurvivedUntilNow(pid_t pid) {
  kill(pid, SIGTERM);
  int status = Reap(pid);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

int NobodyUid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? static_cast<int>(nobody->pw_uid) : 65534;
}

bool BecomeUser(int uid) {
  return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(uid)) == 0 && setuid(static_cast<uid_t>(uid)) == 0;
}

}  // namespace updater::test_support
