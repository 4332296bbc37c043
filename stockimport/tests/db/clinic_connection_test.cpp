#include "stockimport/core/db/clinic_connection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/text/gbk.h"
#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

// Settings whose server is the test PostgreSQL.
Settings TestServerSettings() {
  OdbcLogin login = test_support::TestServerLogin();
  Settings s;
  s.serverDriver = login.driver;
  s.serverHost = login.host;
  s.serverPort = login.port;
  s.serverUser = login.user;
  s.serverPassword = login.password;
  return s;
}

// Tells the two databases apart: only the server knows version().
bool IsServer(Connection& db) {
  try {
    return db.Select("select version() as v").At(0, "v").AsText().find("PostgreSQL") != std::string::npos;
  } catch (const DatabaseError&) {
    // Any DatabaseError counts as "not the server", so a false result alone does not prove that
    // the local file is in use.
    return false;
  }
}

class ClinicConnectionTest : public ::testing::Test {
 protected:
  // The key decides the case: s.localDbPassword gives a file that the settings can open, any other
  // key one that they cannot. The folder must exist before the database file is created in it.
  void MakeLocalDatabase(const std::string& key) {
    std::filesystem::create_directories(folder_.Path() / "database");
    CreateClinicTables(*CreateSqliteDatabase(LocalDatabaseFile(folder_.Path()), key), Dialect::kSqlite);
  }

  TempFolder folder_;
};

TEST_F(ClinicConnectionTest, LocalFileIsPreferred) {
  Settings s = TestServerSettings();
  MakeLocalDatabase(s.localDbPassword);
  auto db = ConnectClinicDatabase(folder_.Path(), s);
  EXPECT_FALSE(IsServer(*db));
  // Reading a clinic table completes the proof that IsServer's false leaves open.
  EXPECT_TRUE(db->Select("select Proid from product").Empty());
}

TEST_F(ClinicConnectionTest, UnopenableLocalFileNeverFallsBackToTheServer) {
  Settings s = TestServerSettings();  // a working server
  // The server settings stay valid, so a fallback would connect and reach FAIL().
  MakeLocalDatabase("another key");
  try {
    ConnectClinicDatabase(folder_.Path(), s);
    FAIL() << "connected";
  } catch (const ConnectionError& e) {
    EXPECT_EQ(std::string(e.what()).find(s.localDbPassword), std::string::npos) << e.what();
  }
}

// No Access driver is installed here (nor under Wine, whose ODBC reaches
// this system's drivers): an Access file is recognised, the server is still
// never tried, and the reason says what the file is and what is missing.
TEST_F(ClinicConnectionTest, AccessFileWithoutItsDriverSaysSoAndNeverFallsBackToTheServer) {
  struct Case {
    const char* name;
    const char* signature;
    char version;
    std::vector<std::string> said;
  } cases[] = {
      {"Jet 4 .mdb",
       "Standard Jet DB",
       1,
       {"is an Access database", "no Access driver is installed", "\"Microsoft Access Driver (*.mdb)\""}},
      {"ACE .accdb",
       "Standard ACE DB",
       2,
       {"is an Access database", "(.accdb)", "\"Microsoft Access Driver (*.mdb, *.accdb)\"", "LocalDriver"}},
  };
  Settings s = TestServerSettings();  // a working server
  s.localDbPassword = "Jet;pass{word";
  std::filesystem::create_directories(folder_.Path() / "database");
  for (const Case& c : cases) {
    std::ofstream(LocalDatabaseFile(folder_.Path()), std::ios::binary)
        << std::string("\x00\x01\x00\x00", 4) << c.signature << '\0' << c.version << std::string(2000, '\0');
    try {
      ConnectClinicDatabase(folder_.Path(), s);
      ADD_FAILURE() << c.name << ": connected";
    } catch (const ConnectionError& e) {
      const std::string message = e.what();
      for (const std::string& part : c.said)
        EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find("not a database"), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find("pass{word"), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST_F(ClinicConnectionTest, WithoutTheLocalFileTheServerIsUsed) {
  auto db = ConnectClinicDatabase(folder_.Path(), TestServerSettings());
  EXPECT_TRUE(IsServer(*db));
}

TEST_F(ClinicConnectionTest, AFolderOfTheFilesNameCountsAsNoFile) {
  // Creates a directory at the database file's own path, so a bare existence check would take it
  // for the file.
  std::filesystem::create_directories(LocalDatabaseFile(folder_.Path()));
  auto db = ConnectClinicDatabase(folder_.Path(), TestServerSettings());
  EXPECT_TRUE(IsServer(*db));
}

TEST_F(ClinicConnectionTest, UnreachableServerIsAConnectionErrorWithoutSecrets) {
  Settings s = TestServerSettings();
  s.serverPort = "1";  // nothing listens there
  try {
    ConnectClinicDatabase(folder_.Path(), s);
    FAIL() << "connected";
  } catch (const ConnectionError& e) {
    std::string message = e.what();
    EXPECT_EQ(message.find(s.serverPassword), std::string::npos) << message;
    // PWD is the password keyword of an ODBC connection string; finding it would mean that the
    // string leaked into the message.
    EXPECT_EQ(message.find("PWD"), std::string::npos) << message;
  }
}

TEST_F(ClinicConnectionTest, SettingsComeFromTheProgramsIniFile) {
  Settings s = TestServerSettings();
  // The temporary stream is flushed and closed at the end of this statement, before the connect
  // below reads the file. Binary mode keeps each \r\n as written.
  std::ofstream(folder_.Path() / "StockImport.ini", std::ios::binary)
      << common::Utf8ToGbk("[Database]\r\nServerDriver=" + s.serverDriver + "\r\nServerHost=" + s.serverHost +
                           "\r\nServerPort=" + s.serverPort + "\r\nServerUser=" + s.serverUser +
                           "\r\nServerPassword=" + s.serverPassword + "\r\n");
  auto db = ConnectClinicDatabase(folder_.Path());
  EXPECT_TRUE(IsServer(*db));
}

}  // namespace
}  // namespace stockimport::db
