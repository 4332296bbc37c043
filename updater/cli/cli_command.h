// The headless updater, for unattended updates:
//   qlupdate-cli check
//     prints the installed version, the installed date, the latest version
//     and the latest date, one per line ("未知" for what is not known); exits
//     0 when the update is open, 1 when the check failed (the reason on
//     standard error).
//   qlupdate-cli update [--start-program]
//     runs the check and then the whole update run without asking; exits 0
//     when the run ended, 1 when it could not run (failed check). Files not
//     obtained or refused, manifest entries skipped, programs that did not
//     start and the run's message go to standard error, one line each.
// A wrong command line prints the usage and exits 64, as stockimport-cli's
// does (docs/using.md lists both programs' exit codes).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "updater/core/install/program_control.h"
#include "updater/core/check/update_source.h"

namespace updater {

inline constexpr int kExitUsage = 64;

// Runs the command `args` (without the program name). Never throws (beyond
// std::bad_alloc).
int RunCliCommand(const std::vector<std::string>& args, const UpdateSource& source, ProgramControl& programs,
                  std::ostream& out, std::ostream& err);

}  // namespace updater
