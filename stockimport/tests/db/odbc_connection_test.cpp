// What only the ODBC backend does: the connection string, the server's login,
// PostgreSQL's aborted transactions. The Connection contract both backends
// keep is tested in connection_test.cpp.
#include "stockimport/core/db/odbc_connection.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db {
namespace {

using test_support::TestServerLogin;
using test_support::UniqueName;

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

class OdbcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = database_.Connect(); }

  test_support::PostgreSqlTestDatabase database_{"CREATE TABLE t (k varchar PRIMARY KEY)"};
  std::unique_ptr<Connection> db_;  // closed before its database goes
};

TEST_F(OdbcConnectionTest, CommitAfterAnUnrecoveredFailureIsRefused) {
  db_->begin();
  db_->execute("insert into t(k) values('a')");
  EXPECT_THROW(db_->execute("insert into t(k) values('a')"), DatabaseError);
  EXPECT_THROW(db_->commit(), DatabaseError);
  db_->rollback();
  EXPECT_TRUE(db_->select("select k from t").empty());
}

TEST_F(OdbcConnectionTest, PasswordWithSemicolonAndBraceLogsIn) {
  // The test server's password is chosen to hold both.
  const OdbcLogin& login = database_.login();
  ASSERT_NE(login.password.find(';'), std::string::npos);
  ASSERT_NE(login.password.find('}'), std::string::npos);
  EXPECT_EQ(OpenOdbcDatabase(login)->select("select 1 as one").at(0, "one").asText(), "1");
}

TEST(OdbcConnectionFailure, WrongPasswordIsAConnectionErrorWithoutThePassword) {
  OdbcLogin login = TestServerLogin();
  login.password = "Wr0ng;pass}word=";
  try {
    OpenOdbcDatabase(login);
    FAIL() << "connected with a wrong password";
  } catch (const ConnectionError& e) {
    std::string message = e.what();
    EXPECT_EQ(message.find(login.password), std::string::npos) << message;
    EXPECT_EQ(message.find("Wr0ng"), std::string::npos) << message;
    EXPECT_EQ(message.find("PWD"), std::string::npos) << message;
    EXPECT_NE(message.find("authentication"), std::string::npos) << message;
  }
}

TEST(OdbcConnectionFailure, UnknownDriverIsAConnectionError) {
  OdbcLogin login = TestServerLogin();
  login.driver = "No Such Driver";
  EXPECT_THROW(OpenOdbcDatabase(login), ConnectionError);
}

}  // namespace
}  // namespace stockimport::db
