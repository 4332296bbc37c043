#include "updater/core/install/installed_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "updater/tests/test_support.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;
using test_support::WriteFile;

TEST(InstalledReleaseTest, VersionComesFromZuzorivuWithItsDefault) {
  TempFolder app;
  EXPECT_EQ(InstalledVersion(app.Path()), "V5.8");
  WriteFile(app.Path() / "Zuzorivu.dll", "[VER]\r\nVer1=V6.0\r\n");
  EXPECT_EQ(InstalledVersion(app.Path()), "V6.0");
  WriteFile(app.Path() / "Zuzorivu.dll", "[ver]\r\nother=V6.0\r\n");
  EXPECT_EQ(InstalledVersion(app.Path()), "V5.8");
}

TEST(InstalledReleaseTest, DateIsTheLocalLastWriteDateOfTheMainProgram) {
  TempFolder app;
  EXPECT_EQ(InstalledDate(app.Path()), std::nullopt);
  WriteFile(app.Path() / "ZAdede.exe", "program");
  std::tm local{};
  local.tm_year = 2008 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 0;
  local.tm_min = 30;
  local.tm_isdst = -1;
  const auto written = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(app.Path() / "ZAdede.exe", fs::file_time_type::clock::from_sys(written));
  EXPECT_EQ(InstalledDate(app.Path()), "2008-03-05");
}

}  // namespace
}  // namespace updater
