#include "updater/core/install/installed_release.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/ini/private_profile.h"
#include "updater/core/files/app_path.h"
#include "updater/core/install/program_names.h"

namespace updater {

std::string InstalledVersion(const std::filesystem::path& appDir) {
  return common::PrivateProfile::Load(InAppDir(appDir, "Zuzorivu.dll")).ReadString("ver", "ver1", "V5.8");
}

std::optional<std::string> InstalledDate(const std::filesystem::path& appDir) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(InAppDir(appDir, kMainProgram), error);
  if (error) return std::nullopt;
  const std::time_t time = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written)));
  // The program runs one thread, so localtime's shared result is safe here.
  const std::tm* local = std::localtime(&time);
  if (!local) return std::nullopt;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
  return std::string(text);
}

}  // namespace updater
