// qlupdate-cli: the updater without a window (see cli_command.h). It works in
// the folder of its own executable and talks to the update folder below the
// built-in SupportSite, trusting only the built-in UpdatePublicKey.
#include <exception>
#include <iostream>

#include "build_settings.h"
#include "common/platform/console.h"
#include "common/platform/system.h"
#include "updater/cli/cli_command.h"
#include "updater/core/process/single_instance.h"

int main(int argc, char** argv) {
  common::UseUtf8Console();
  try {
    // One updater at a time works in the installation folder, window or not.
    updater::SingleInstance instance(updater::kInstanceName);
    if (!instance.Acquired()) {
      std::cerr << updater::kAlreadyRunningMessage << '\n';
      return 1;
    }
    updater::UpdateSource source;
    source.appDir = common::ProgramFolder();
    source.updateUrl = updater::UpdateUrlOf(build_settings::kSupportSite);
    source.publicKey = updater::PublicKey::Parse(build_settings::kUpdatePublicKey);
    updater::SystemProgramControl programs;
    return updater::RunCliCommand(common::Utf8Arguments(argc, argv), source, programs, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "qlupdate-cli: " << error.what() << '\n';
    return 1;
  }
}
