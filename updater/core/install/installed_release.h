// The installed release, as the updater shows it: the version written in
// "Zuzorivu.dll" (INI text despite its name; section "ver", key "ver1",
// default "V5.8") and the last-write date of "ZAdede.exe".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// Returns the installed version from AppDir + "Zuzorivu.dll". Never throws.
std::string InstalledVersion(const std::filesystem::path& appDir);

// Returns the last-write date of AppDir + "ZAdede.exe" in local time as
// "yyyy-mm-dd"; nullopt when the file is missing or its time unreadable.
std::optional<std::string> InstalledDate(const std::filesystem::path& appDir);

}  // namespace updater
