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
  Settings s = LoadSettings(folder.Path());
  EXPECT_EQ(s.localDbPassword, "tavimerlonbex");
  EXPECT_EQ(s.localDriver, "Microsoft Access Driver (*.mdb)");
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
  WriteIni(folder.Path(),
           "[Database]\r\nLocalDbPassword=本地口令\r\nLocalDriver=Microsoft Access Driver (*.mdb, *.accdb)\r\n"
           "ServerUser=clinic\r\nServerPassword=a;b}c\r\n"
           "ServerDriver=PostgreSQL Unicode\r\nServerHost=127.0.0.1\r\nServerPort=55432\r\n");
  Settings s = LoadSettings(folder.Path());
  EXPECT_EQ(s.localDbPassword, "本地口令");
  EXPECT_EQ(s.localDriver, "Microsoft Access Driver (*.mdb, *.accdb)");
  EXPECT_EQ(s.serverUser, "clinic");
  EXPECT_EQ(s.serverPassword, "a;b}c");
  EXPECT_EQ(s.serverDriver, "PostgreSQL Unicode");
  EXPECT_EQ(s.serverHost, "127.0.0.1");
  EXPECT_EQ(s.serverPort, "55432");
}

TEST(Settings, MissingKeysAndOtherSectionsKeepShippedValues) {
  TempFolder folder;
  WriteIni(folder.Path(), "[Other]\r\nServerUser=nobody\r\n[database]\r\nserverpassword=\r\nServerHost=db1\r\n");
  Settings s = LoadSettings(folder.Path());
  Settings shipped;
  EXPECT_EQ(s.serverUser, "sa");
  EXPECT_EQ(s.serverPassword, "");
  EXPECT_EQ(s.serverHost, "db1");
  EXPECT_EQ(s.localDbPassword, shipped.localDbPassword);
  EXPECT_EQ(s.serverDriver, shipped.serverDriver);
}

// The release's sample, copied next to the program with its Windows line
// ends, gives the shipped values: no comment ends up inside a value.
TEST(Settings, SampleIniGivesTheShippedValues) {
  std::ifstream in(SAMPLE_INI_PATH, std::ios::binary);
  ASSERT_TRUE(in) << SAMPLE_INI_PATH;
  std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string released;
  for (char c : sample) {
    if (c == '\n' && (released.empty() || released.back() != '\r')) released += '\r';
    released += c;
  }
  TempFolder folder;
  WriteIni(folder.Path(), released);
  Settings s = LoadSettings(folder.Path());
  Settings shipped;
  EXPECT_EQ(s.localDbPassword, shipped.localDbPassword);
  EXPECT_EQ(s.localDriver, shipped.localDriver);
  EXPECT_EQ(s.serverUser, shipped.serverUser);
  EXPECT_EQ(s.serverPassword, shipped.serverPassword);
  EXPECT_EQ(s.serverDriver, "SQL Server");
  EXPECT_EQ(s.serverHost, shipped.serverHost);
  EXPECT_EQ(s.serverPort, shipped.serverPort);
}

}  // namespace
}  // namespace stockimport::db
