#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/shell.h"

namespace common {

bool ShellOpen(const std::filesystem::path& file) {
  // Two forks: the opener is adopted by init, so no zombie is left behind and
  // nothing here waits for the viewer to close.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    execlp("xdg-open", "xdg-open", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace common
