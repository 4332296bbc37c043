#include "updater/core/install/program_control.h"

#include "common/platform/shell.h"
#include "updater/core/process/process_control.h"

namespace updater {

void SystemProgramControl::StopAndWait(std::string_view name) {
  KillProcessByName(name);
  WaitForNoProcess(name, kStopWait);
}

void SystemProgramControl::Stop(std::string_view name) { KillProcessByName(name); }

bool SystemProgramControl::StartProgram(const std::filesystem::path& program) { return updater::StartProgram(program); }

void SystemProgramControl::OpenFile(const std::filesystem::path& file) { common::ShellOpen(file); }

}  // namespace updater
