// The installation's two programs that the updater replaces and starts, by
// their file names in AppDir and on the update server.
#pragma once

#include <string_view>

namespace updater {

// The outpatient-charging program: dated, stopped, replaced and started.
inline constexpr std::string_view kMainProgram = "ZAdede.exe";
// The maker's installer program, fetched and started by every update run.
inline constexpr std::string_view kUpdateProgram = "update.exe";

}  // namespace updater
