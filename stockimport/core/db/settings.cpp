#include "stockimport/core/db/settings.h"

#include "common/ini/private_profile.h"

namespace stockimport::db {

Settings LoadSettings(const std::filesystem::path& programFolder) {
  common::PrivateProfile ini = common::PrivateProfile::Load(programFolder / "StockImport.ini");
  Settings s;
  const char* section = "Database";
  s.localDbPassword = ini.ReadString(section, "LocalDbPassword", s.localDbPassword);
  s.localDriver = ini.ReadString(section, "LocalDriver", s.localDriver);
  s.serverUser = ini.ReadString(section, "ServerUser", s.serverUser);
  s.serverPassword = ini.ReadString(section, "ServerPassword", s.serverPassword);
  s.serverDriver = ini.ReadString(section, "ServerDriver", s.serverDriver);
  s.serverHost = ini.ReadString(section, "ServerHost", s.serverHost);
  s.serverPort = ini.ReadString(section, "ServerPort", s.serverPort);
  return s;
}

}  // namespace stockimport::db
