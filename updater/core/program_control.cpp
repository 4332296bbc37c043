#include "updater/core/program_control.h"

#include "common/platform/shell.h"
#include "updater/core/process/process_control.h"

namespace updater {

void SystemProgramControl::StopAndWait(std::string_view name) {
  KillProcessByName(name);
  WaitForNoProcess(name, kStopWait);
}

void SystemProgramControl::Stop(std::string_view name) { KillProcessByName(name); }

void SystemProgramControl::StartVerifiedProgram(const std::filesystem::path& program) { StartProgram(program); }

void SystemProgramControl::OpenFile(const std::filesystem::path& file) { common::ShellOpen(file); }

}  // namespace updater
