// POSIX processes are found in /proc. Each numeric entry is a process; its
// images are its first argument and the path of its executable.
#include "updater/core/process/process_control.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/detached_posix.h"
#include "updater/core/process/image_name.h"

namespace updater {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

bool ParsePid(const char* text, pid_t* pid) {
  if (*text == '\0') return false;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 0x7fffffff) return false;
  }
  *pid = static_cast<pid_t>(value);
  return value > 0;
}

std::string ProcFile(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// The process's first argument, up to its first NUL. Empty for kernel threads
// and for processes that have ended and wait for their parent (zombies): these
// show no image at all, so they never match and are never waited for.
std::string FirstArgument(pid_t pid) {
  std::ifstream in(ProcFile(pid, "cmdline"), std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

// The path of the process's executable; empty when the system does not let us
// see it (another user's process, a kernel thread, a zombie).
std::string ExecutablePath(pid_t pid) {
  std::string link = ProcFile(pid, "exe");
  std::string path(4096, '\0');
  ssize_t n = readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  // A program whose file was replaced while it ran still runs under its name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

bool ProcessMatches(pid_t pid, std::string_view name) {
  std::string argument = FirstArgument(pid);
  if (!argument.empty() && ImageNameMatches(argument, name, kPosixImageSeparators)) return true;
  std::string executable = ExecutablePath(pid);
  return !executable.empty() && ImageNameMatches(executable, name, kPosixImageSeparators);
}

// The live processes matching `name`, in the order /proc lists them. The
// whole list is made before anything is signalled, so that no process is
// judged while the walk is stopping others.
std::vector<pid_t> MatchingProcesses(std::string_view name) {
  std::vector<pid_t> matches;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return matches;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = 0;
    if (!ParsePid(entry->d_name, &pid)) continue;
    if (ProcessMatches(pid, name)) matches.push_back(pid);
  }
  closedir(proc);
  return matches;
}

// Makes `program` executable for whoever may read it. A failure is left to
// the start itself to report.
void MakeExecutable(const std::filesystem::path& program, const struct stat& st) {
  mode_t wanted = S_IXUSR;
  if (st.st_mode & S_IRGRP) wanted |= S_IXGRP;
  if (st.st_mode & S_IROTH) wanted |= S_IXOTH;
  if ((st.st_mode & wanted) != wanted) chmod(program.c_str(), (st.st_mode | wanted) & 07777);
}

}  // namespace

int KillProcessByName(std::string_view name) {
  int result = 0;
  const pid_t self = getpid();
  for (pid_t pid : MatchingProcesses(name)) {
    // Stopping ourselves ends us here and now, without clean-up, and with the
    // exit code a terminated program has on Windows.
    if (pid == self) _exit(0);
    result = kill(pid, SIGKILL) == 0 ? 1 : 0;
  }
  return result;
}

bool WaitForNoProcess(std::string_view name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (MatchingProcesses(name).empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool StartProgram(const std::filesystem::path& program) {
  struct stat st = {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  MakeExecutable(program, st);
  return common::StartDetached({program.string()}, false);
}

}  // namespace updater
