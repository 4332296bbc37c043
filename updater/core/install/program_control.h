// What the update run and the window do to the programs around them, behind
// an interface so that tests can watch without stopping or starting anything
// real.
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
  // Starts the program file `program` without arguments and does not wait
  // for it. Returns whether it started.
  virtual bool StartProgram(const std::filesystem::path& program) = 0;
  // Hands a document to the desktop to open with the program registered for
  // its kind (the notes file in a text viewer).
  virtual void OpenFile(const std::filesystem::path& file) = 0;
};

// The real thing: KillProcessByName, WaitForNoProcess (up to kStopWait),
// updater::StartProgram and common::ShellOpen. Nothing throws.
class SystemProgramControl : public ProgramControl {
 public:
  static constexpr std::chrono::milliseconds kStopWait{5000};

  void StopAndWait(std::string_view name) override;
  void Stop(std::string_view name) override;
  bool StartProgram(const std::filesystem::path& program) override;
  void OpenFile(const std::filesystem::path& file) override;
};

}  // namespace updater
