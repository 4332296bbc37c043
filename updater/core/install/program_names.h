// The installation's programs by their image names: the file names the
// updater fetches, replaces and starts in AppDir, and the names it stops
// running processes by (image names match without regard to ASCII case).
#pragma once

#include <string_view>

namespace updater {

// The outpatient-charging program: dated, stopped, replaced and started.
inline constexpr std::string_view kMainProgram = "ZAdede.exe";
// The maker's installer program, fetched and started by every update run.
inline constexpr std::string_view kUpdateProgram = "update.exe";
// The installer program as it is stopped before an update run, under the
// capitalised name its running copies are known by. Image names match without
// regard to case, so both spellings name one program; each keeps its own.
inline constexpr std::string_view kRunningUpdateProgram = "Update.exe";
// This updater under its shipped name, stopped last so that every copy of it
// ends with the run.
inline constexpr std::string_view kUpdaterProgram = "QlUpdate.exe";

}  // namespace updater
