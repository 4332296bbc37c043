// RecordingPrograms: the ProgramControl of the updater's tests. It stops
// nothing and, unless told otherwise, starts nothing; it records each call in
// order as "stop+wait <name>", "stop <name>", "start <file name>" or
// "open <file name>".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/install/program_control.h"

namespace updater::test_support {

class RecordingPrograms : public ProgramControl {
 public:
  // Records into `calls` only.
  RecordingPrograms() = default;
  // Also hands each call's line to `share`, so that a test whose other
  // recorders write to one log of its own gets everything in order there.
  explicit RecordingPrograms(std::function<void(const std::string&)> share);

  void StopAndWait(std::string_view name) override;
  void Stop(std::string_view name) override;
  bool StartProgram(const std::filesystem::path& program) override;
  void OpenFile(const std::filesystem::path& file) override;

  std::vector<std::string> calls;
  // What a start does and answers: by default nothing, answering that it
  // started.
  std::function<bool(const std::filesystem::path&)> start = [](const std::filesystem::path&) { return true; };
  // Runs once, inside the next StopAndWait: what the user does while an
  // update run has begun.
  std::function<void()> duringRun;

 private:
  void Record(std::string line);

  std::function<void(const std::string&)> share_;
};

}  // namespace updater::test_support
