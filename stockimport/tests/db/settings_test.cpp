#include "stockimport/core/db/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/platform/system.h"
#include "common/text/gbk.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

void WriteIni(const std::filesystem::path& folder, const std::string& utf8) {
  std::ofstream(folder / "StockImport.ini", std::ios::binary) << common::Utf8ToGbk(utf8);
}

TEST(Settings, ShippedValuesWithoutAnIniFile) {
  TempFolder folder;
  Settings s = LoadSettings(folder.path());
  EXPECT_EQ(s.localDbPassword, "tavimerlonbex");
  EXPECT_EQ(s.serverUser, "sa");
  EXPECT_EQ(s.serverPassword, "");
  EXPECT_EQ(s.serverDriver, SHIPPED_SERVER_DRIVER);
  std::string computer = common::ComputerName();
  EXPECT_EQ(s.serverHost, computer.empty() ? Settings::DefaultServerHost() : computer);
  EXPECT_FALSE(s.serverHost.empty());
  EXPECT_EQ(s.serverPort, "");
}

TEST(Settings, IniOverridesEachKey) {
  TempFolder folder;
  WriteIni(folder.path(),
           "[Database]\r\nLocalDbPassword=本地口令\r\nServerUser=clinic\r\nServerPassword=a;b}c\r\n"
           "ServerDriver=PostgreSQL Unicode\r\nServerHost=127.0.0.1\r\nServerPort=55432\r\n");
  Settings s = LoadSettings(folder.path());
  EXPECT_EQ(s.localDbPassword, "本地口令");
  EXPECT_EQ(s.serverUser, "clinic");
  EXPECT_EQ(s.serverPassword, "a;b}c");
  EXPECT_EQ(s.serverDriver, "PostgreSQL Unicode");
  EXPECT_EQ(s.serverHost, "127.0.0.1");
  EXPECT_EQ(s.serverPort, "55432");
}

TEST(Settings, MissingKeysAndOtherSectionsKeepShippedValues) {
  TempFolder folder;
  WriteIni(folder.path(), "[Other]\r\nServerUser=nobody\r\n[database]\r\nserverpassword=\r\nServerHost=db1\r\n");
  Settings s = LoadSettings(folder.path());
  Settings shipped;
  EXPECT_EQ(s.serverUser, "sa");
  EXPECT_EQ(s.serverPassword, "");
  EXPECT_EQ(s.serverHost, "db1");
  EXPECT_EQ(s.localDbPassword, shipped.localDbPassword);
  EXPECT_EQ(s.serverDriver, shipped.serverDriver);
}

// The README's sample, copied into a file as a user would, gives the shipped
// values: no comment ends up inside a value.
TEST(Settings, ReadmeSampleGivesTheShippedValues) {
  std::ifstream in(README_PATH, std::ios::binary);
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t section = readme.find("### Settings: `StockImport.ini`");
  ASSERT_NE(section, std::string::npos);
  size_t begin = readme.find("```ini\n", section);
  ASSERT_NE(begin, std::string::npos);
  begin += 7;
  size_t end = readme.find("```", begin);
  ASSERT_NE(end, std::string::npos);
  TempFolder folder;
  WriteIni(folder.path(), readme.substr(begin, end - begin));
  Settings s = LoadSettings(folder.path());
  Settings shipped;
  EXPECT_EQ(s.localDbPassword, shipped.localDbPassword);
  EXPECT_EQ(s.serverUser, shipped.serverUser);
  EXPECT_EQ(s.serverPassword, shipped.serverPassword);
  EXPECT_EQ(s.serverDriver, "SQL Server");
  EXPECT_EQ(s.serverHost, shipped.serverHost);
  EXPECT_EQ(s.serverPort, shipped.serverPort);
}

}  // namespace
}  // namespace stockimport::db
