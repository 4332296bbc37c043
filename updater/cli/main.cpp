// qlupdate-cli: the updater without a window (see cli_command.h). It works in
// the folder of its own executable and talks to the update folder below the
// built-in SupportSite, trusting only the built-in UpdatePublicKey.
#include <exception>
#include <iostream>

#include "common/platform/system.h"
#include "updater/cli/cli_command.h"
#include "updater/core/process/single_instance.h"

int main(int argc, char** argv) {
  try {
    // One updater at a time works in the installation folder, window or not.
    updater::SingleInstance instance(updater::kInstanceName);
    if (!instance.acquired()) {
      std::cerr << updater::kAlreadyRunningMessage << '\n';
      return 1;
    }
    updater::UpdateSource source;
    source.appDir = common::ProgramFolder();
    source.updateUrl = updater::UpdateUrlOf(QLUPDATE_SUPPORT_SITE);
    source.publicKey = updater::PublicKey::Parse(QLUPDATE_PUBLIC_KEY);
    updater::SystemProgramControl programs;
    return updater::RunCliCommand(std::vector<std::string>(argv + 1, argv + argc), source, programs, std::cout,
                                  std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "qlupdate-cli: " << error.what() << '\n';
    return 1;
  }
}
