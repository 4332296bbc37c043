// The ODBC connection string: needs no server.
#include <gtest/gtest.h>

#include "stockimport/core/db/odbc_connection.h"

#include <string>

#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

TEST(OdbcConnectionString, BracesValuesThatNeedItAndDoublesClosingBraces) {
  struct Case {
    const char* name;
    OdbcLogin login;
    const char* expected;
  } cases[] = {
      {"plain", {"FreeTDS", "pc1", "", "Clinic", "sa", ""}, "DRIVER=FreeTDS;SERVER=pc1;DATABASE=Clinic;UID=sa;PWD=;"},
      {"port of its own",
       {"PostgreSQL Unicode", "127.0.0.1", "5432", "Clinic", "u", "p"},
       "DRIVER=PostgreSQL Unicode;SERVER=127.0.0.1;PORT=5432;DATABASE=Clinic;UID=u;PWD=p;Protocol=7.4-0;"},
      {"port after the host for SQL Server",
       {"SQL Server", "(local)", "1433", "Clinic", "sa", ""},
       "DRIVER=SQL Server;SERVER=(local),1433;DATABASE=Clinic;UID=sa;PWD=;"},
      {"special characters braced",
       {"FreeTDS", "h", "", "Clinic", "a=b", "x;y}z{"},
       "DRIVER=FreeTDS;SERVER=h;DATABASE=Clinic;UID={a=b};PWD={x;y}}z{};"},
      {"blanks at the ends braced",
       {"FreeTDS", "h", "", "Clinic", "sa", " pw "},
       "DRIVER=FreeTDS;SERVER=h;DATABASE=Clinic;UID=sa;PWD={ pw };"},
  };
  for (const Case& c : cases) EXPECT_EQ(OdbcConnectionString(c.login), c.expected) << c.name;
}

// The Access driver reads braces by the classic rules: a braced value ends at
// its first '}', and nothing doubles one.
TEST(AccessConnectionString, BracesWhatNeedsItAndRefusesWhatCannotBeQuoted) {
  const std::string mdb = "Microsoft Access Driver (*.mdb)";
  const std::string file = R"(C:\Program Files\门诊收费\database\Zuzorivu.dat)";
  struct Case {
    const char* name;
    AccessLogin login;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"shipped",
       {mdb, file, "tavimerlonbex"},
       R"(Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\Program Files\门诊收费\database\Zuzorivu.dat;)"
       "UID=Admin;PWD=tavimerlonbex;"},
      {"ACE driver",
       {"Microsoft Access Driver (*.mdb, *.accdb)", "d.accdb", "pw"},
       "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=d.accdb;UID=Admin;PWD=pw;"},
      {"empty password", {mdb, "d.mdb", ""}, "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD=;"},
      {"semicolon braced",
       {mdb, "d.mdb", "a;b"},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD={a;b};"},
      {"opening brace braced",
       {mdb, "d.mdb", "{ab"},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD={{ab};"},
      {"equals sign braced",
       {mdb, "d.mdb", "a=b"},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD={a=b};"},
      {"blanks at the ends braced",
       {mdb, "d.mdb", " pw "},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD={ pw };"},
      {"inner blank plain",
       {mdb, "d.mdb", "p w"},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD=p w;"},
      {"closing brace alone plain",
       {mdb, "d.mdb", "a}b"},
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=d.mdb;UID=Admin;PWD=a}b;"},
      {"path with a semicolon braced",
       {mdb, R"(D:\a;b\Zuzorivu.dat)", "pw"},
       R"(Driver={Microsoft Access Driver (*.mdb)};DBQ={D:\a;b\Zuzorivu.dat};UID=Admin;PWD=pw;)"},
      {"closing brace in a braced password", {mdb, "d.mdb", "a;b}c"}, nullptr},
      {"closing brace with a blank at the end", {mdb, "d.mdb", "ab} "}, nullptr},
      {"closing brace in a braced path", {mdb, R"(D:\{x}\Zuzorivu.dat)", "pw"}, nullptr},
      {"closing brace in the driver", {"Access}", "d.mdb", "pw"}, nullptr},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(AccessConnectionString(c.login), c.expected) << c.name;
      continue;
    }
    try {
      AccessConnectionString(c.login);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const ConnectionError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("cannot be given to the Access driver"), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find(c.login.password), std::string::npos) << c.name << ": " << message;
    }
  }
}

}  // namespace
}  // namespace stockimport::db
