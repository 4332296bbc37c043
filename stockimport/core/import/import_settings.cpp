#include "stockimport/core/import/import_settings.h"

#include <charconv>
#include <string>

#include "common/ini/private_profile.h"

namespace stockimport {

ImportSettings LoadImportSettings(const std::filesystem::path& programFolder) {
  common::PrivateProfile ini = common::PrivateProfile::Load(programFolder / "StockImport.ini");
  ImportSettings s;
  const std::string days = ini.ReadString("Import", "ShortExpiryDays", "");
  int value = 0;
  const char* end = days.data() + days.size();
  auto [stop, error] = std::from_chars(days.data(), end, value);
  if (!days.empty() && error == std::errc() && stop == end && value >= 0 && value <= kMaxShortExpiryDays)
    s.shortExpiryDays = value;
  return s;
}

}  // namespace stockimport
