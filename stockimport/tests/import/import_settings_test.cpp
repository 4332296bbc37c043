#include "stockimport/core/import/import_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/ini/private_profile.h"
#include "common/testing/temp_folder.h"

namespace stockimport {
namespace {

TEST(ImportSettings, ShortExpiryDays) {
  struct Case {
    const char* ini;  // nullptr: no file
    int days;
  } cases[] = {
      {nullptr, 90},
      {"[Database]\r\nServerUser=sa\r\n", 90},
      {"[Import]\r\nShortExpiryDays=30\r\n", 30},
      {"[import]\r\nshortexpirydays = \"0\"\r\n", 0},
      {"[Import]\r\nShortExpiryDays=36500\r\n", 36500},
      // Not a whole number of days within range: the default stays.
      {"[Import]\r\nShortExpiryDays=36501\r\n", 90},
      {"[Import]\r\nShortExpiryDays=-1\r\n", 90},
      {"[Import]\r\nShortExpiryDays=30 days\r\n", 90},
      {"[Import]\r\nShortExpiryDays=\r\n", 90},
  };
  for (const Case& c : cases) {
    common::test_support::TempFolder folder("import-settings");
    if (c.ini) std::ofstream(folder.Path() / "StockImport.ini", std::ios::binary) << c.ini;
    EXPECT_EQ(LoadImportSettings(folder.Path()).shortExpiryDays, c.days) << (c.ini ? c.ini : "no file");
  }
}

// The release's sample lists the key with its shipped value.
TEST(ImportSettings, SampleIniGivesTheShippedValue) {
  const common::PrivateProfile sample = common::PrivateProfile::Load(SAMPLE_INI_PATH);
  EXPECT_EQ(sample.ReadString("Import", "ShortExpiryDays", ""), std::to_string(kDefaultShortExpiryDays));
}

}  // namespace
}  // namespace stockimport
