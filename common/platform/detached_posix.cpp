#include "common/platform/detached_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace common {
namespace {

void WriteErrno(int fd, int error) {
  ssize_t ignored = write(fd, &error, sizeof error);
  (void)ignored;
}

// In the started program: the signal mask and the dispositions of the caller
// (a window toolkit may block or ignore some) are not handed down.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv, bool searchPath) {
  if (argv.empty()) return false;
  // Everything the children need is made before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  // The exec failure comes back through this pipe; a successful exec closes
  // it empty.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // Two forks: the program is adopted by init, so it leaves no zombie here
    // and nothing waits for it to end.
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) {
      WriteErrno(report[1], errno);
      _exit(1);
    }
    if (grandchild > 0) _exit(0);
    ResetSignals();
    if (searchPath) {
      execvp(pointers[0], pointers.data());
    } else {
      execv(pointers[0], pointers.data());
    }
    WriteErrno(report[1], errno);
    _exit(127);
  }

  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace common
