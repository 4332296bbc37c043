// The ODBC connection string: needs no server.
#include <gtest/gtest.h>

#include "stockimport/core/db/odbc_connection.h"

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

}  // namespace
}  // namespace stockimport::db
