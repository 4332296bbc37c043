// What the update run does to the programs around it, behind an interface so
// that tests can watch the run without stopping or starting anything real.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace updater {

class ProgramControl {
 public:
  virtual ~ProgramControl() = default;
  // Asks every process of image name `name` to end, then waits a short while
  // for them to be gone, so that their files can be replaced.
  virtual void StopAndWait(std::string_view name) = 0;
  // Asks every process of image name `name` to end and goes straight on
  // (the caller may be among them and end here).
  virtual void Stop(std::string_view name) = 0;
  // Starts a program that this run has just downloaded and verified.
  virtual void StartVerifiedProgram(const std::filesystem::path& program) = 0;
  // Hands any other file to the desktop to open (on Windows the shell's
  // "open" verb, which also starts a program).
  virtual void OpenFile(const std::filesystem::path& file) = 0;
};

// The real thing: KillProcessByName, WaitForNoProcess (up to kStopWait),
// StartProgram and common::ShellOpen. Results are not looked at; nothing
// throws.
class SystemProgramControl : public ProgramControl {
 public:
  static constexpr std::chrono::milliseconds kStopWait{5000};

  void StopAndWait(std::string_view name) override;
  void Stop(std::string_view name) override;
  void StartVerifiedProgram(const std::filesystem::path& program) override;
  void OpenFile(const std::filesystem::path& file) override;
};

}  // namespace updater
