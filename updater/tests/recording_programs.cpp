#include "updater/tests/recording_programs.h"

#include <utility>

#include "common/platform/utf8_path.h"

namespace updater::test_support {

RecordingPrograms::RecordingPrograms(std::function<void(const std::string&)> share) : share_(std::move(share)) {}

void RecordingPrograms::StopAndWait(std::string_view name) {
  Record("stop+wait " + std::string(name));
  if (duringRun) std::exchange(duringRun, nullptr)();
}

void RecordingPrograms::Stop(std::string_view name) { Record("stop " + std::string(name)); }

bool RecordingPrograms::StartProgram(const std::filesystem::path& program) {
  Record("start " + common::PathToUtf8(program.filename()));
  return start(program);
}

void RecordingPrograms::OpenFile(const std::filesystem::path& file) {
  Record("open " + common::PathToUtf8(file.filename()));
}

void RecordingPrograms::Record(std::string line) {
  if (share_) share_(line);
  calls.push_back(std::move(line));
}

}  // namespace updater::test_support
