// What only the ODBC backend does with a server: the server's login,
// PostgreSQL's aborted transactions (the connection string is tested in
// odbc_connection_string_test.cpp). The Connection contract both backends
// keep is tested in connection_test.cpp.
#include "stockimport/core/db/odbc_connection.h"

#include <gtest/gtest.h>

#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db {
namespace {

using test_support::TestServerLogin;
using test_support::UniqueName;

class OdbcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = database_.Connect(); }

  test_support::PostgreSqlTestDatabase database_{
      [](Connection& db) { db.Execute("CREATE TABLE t (k varchar PRIMARY KEY)"); }};
  std::unique_ptr<Connection> db_;  // closed before its database goes
};

TEST_F(OdbcConnectionTest, CommitAfterAnUnrecoveredFailureIsRefused) {
  db_->Begin();
  db_->Execute("insert into t(k) values('a')");
  EXPECT_THROW(db_->Execute("insert into t(k) values('a')"), DatabaseError);
  EXPECT_THROW(db_->Commit(), DatabaseError);
  db_->Rollback();
  EXPECT_TRUE(db_->Select("select k from t").Empty());
}

TEST_F(OdbcConnectionTest, PasswordWithSemicolonAndBraceLogsIn) {
  // The test server's password is chosen to hold both.
  const OdbcLogin& login = database_.Login();
  ASSERT_NE(login.password.find(';'), std::string::npos);
  ASSERT_NE(login.password.find('}'), std::string::npos);
  EXPECT_EQ(OpenOdbcDatabase(login)->Select("select 1 as one").At(0, "one").AsText(), "1");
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
