// Stopping running programs by image name and starting a program file, the
// two things the update run does to the programs around it.
//
// Image names follow the rules of image_name.h. On Windows the images are the
// ones the ToolHelp API reports. On POSIX each process offers two images: its
// first argument (what a Windows program run under a compatibility layer shows
// as its Windows path) and its executable's path when the system lets us read
// it; it matches when either does. Zombie processes are never counted: they
// have ended already and cannot be stopped.
//
// None of these functions throws.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace updater {

// Asks every running process whose image matches `name` (UTF-8) to end at
// once, without any clean-up on its side, and does not wait for it. Returns
// nonzero when the last termination request succeeded; 0 when nothing matched
// or the last request failed (a process we have no right to stop fails; the
// walk goes on with the next one).
// When `name` is the caller's own image name, the caller ends the moment its
// own request is made (with exit code 0), and processes later in the walk are
// not asked. On Windows every stopped process ends with exit code 0; on POSIX
// the others end by SIGKILL, so their parents see a signal, not an exit code.
int KillProcessByName(std::string_view name);

// Waits until no process matching `name` remains or `timeout` has passed,
// looking again every few milliseconds. Returns true when none remains.
bool WaitForNoProcess(std::string_view name, std::chrono::milliseconds timeout);

// Starts the program file `program` on its own, with no arguments, in the
// caller's current working folder, without waiting for it. Windows: the
// shell's "open" verb, shown normally. POSIX: the file is made executable for
// those who may read it and run directly, detached from the caller (no zombie
// remains). Returns whether the program started: false when the file is
// missing or cannot be run.
bool StartProgram(const std::filesystem::path& program);

}  // namespace updater
