#include "updater/cli/cli_command.h"

#include "updater/core/install/installed_release.h"
#include "updater/core/check/server_check.h"
#include "updater/core/install/update_run.h"

namespace updater {

namespace {

constexpr std::string_view kUsage =
    "usage: qlupdate-cli check\n"
    "       qlupdate-cli update [--start-program]\n";

bool Check(const UpdateSource& source, ProgressAccounting& progress, std::ostream& out, std::ostream& err) {
  const ServerCheckResult check = RunServerCheck(source, progress);
  out << InstalledVersion(source.appDir) << '\n'
      << InstalledDate(source.appDir).value_or(std::string(kUnknown)) << '\n'
      << check.latestVersion << '\n'
      << check.latestDate << '\n';
  if (!check.Open()) err << "qlupdate-cli: the update server check failed: " << check.reason << '\n';
  return check.Open();
}

}  // namespace

int RunCliCommand(const std::vector<std::string>& args, const UpdateSource& source, ProgramControl& programs,
                  std::ostream& out, std::ostream& err) {
  const bool check = args.size() == 1 && args[0] == "check";
  const bool update =
      (args.size() == 1 || (args.size() == 2 && args[1] == "--start-program")) && !args.empty() && args[0] == "update";
  if (!check && !update) {
    err << kUsage;
    return kExitUsage;
  }
  ProgressAccounting progress;
  if (!Check(source, progress, out, err)) return 1;
  if (check) return 0;

  const bool startMainProgram = args.size() == 2;
  const UpdateRunResult result = RunUpdate(
      source, [=] { return startMainProgram; }, progress, programs);
  for (const std::string& problem : result.problems) err << "qlupdate-cli: " << problem << '\n';
  if (!result.message.empty()) err << "qlupdate-cli: " << result.message << '\n';
  return 0;
}

}  // namespace updater
