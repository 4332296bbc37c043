// stockimport-cli: the import run without a window (see cli_command.h). It
// finds the clinic database and its settings from its own folder, as the
// window does.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "common/platform/system.h"
#include "stockimport/tools/cli/cli_command.h"

int main(int argc, char** argv) {
  common::UseUtf8Console();
  try {
    return stockimport::RunCliCommand(common::Utf8Arguments(argc, argv), common::ProgramFolder(), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "stockimport-cli: " << e.what() << '\n';
    return stockimport::kExitOtherFailure;
  }
}
