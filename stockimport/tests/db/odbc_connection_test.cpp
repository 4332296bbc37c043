#include "stockimport/core/db/odbc_connection.h"

#include <gtest/gtest.h>

#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_support.h"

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

// Each test works in a schema of its own on the shared test server and drops
// it afterwards.
class OdbcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    login_ = TestServerLogin();
    schema_ = UniqueName("dbtest");
    db_ = Connect();
    db_->execute("CREATE SCHEMA " + schema_);
    db_->execute(
        "CREATE TABLE t (k varchar PRIMARY KEY, txt varchar, f double precision, i integer, d date, "
        "dt timestamp, n date)");
  }

  void TearDown() override {
    if (db_) db_.reset();
    Connect(false)->execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }

  std::unique_ptr<Connection> Connect(bool inSchema = true) {
    auto db = OpenOdbcDatabase(login_);
    if (inSchema) db->execute("SET search_path TO " + schema_);
    return db;
  }

  long long Count(Connection& db) {
    return static_cast<long long>(db.select("select count(*) from t").at(0, 0).asFloat());
  }

  OdbcLogin login_;
  std::string schema_;
  std::unique_ptr<Connection> db_;
};

TEST_F(OdbcConnectionTest, TypedValuesRoundTrip) {
  common::DayDateTime moment = common::ToDayDateTime({2025, 3, 3, 14, 5, 9});
  db_->execute("insert into t(k,txt,f,i,d,dt,n) values(:k,:txt,:f,:i,:d,:dt,:n)",
               {{"k", Value::Text("1")},
                {"txt", Value::Text("阿莫西林胶囊 0.25g 𠀀")},
                {"f", Value::Float(12.5)},
                {"i", Value::Integer(-5)},
                {"d", Value::Date(moment)},
                {"dt", Value::DateTime(moment + 0.4 / 86400)},
                {"n", Value::Null()}});
  Result r = db_->select("select txt,f,i,d,dt,n from t where k=:k", {{"k", Value::Text("1")}});
  ASSERT_EQ(r.rowCount(), 1u);
  EXPECT_EQ(r.at(0, "txt").asText(), "阿莫西林胶囊 0.25g 𠀀");
  EXPECT_EQ(r.at(0, "f").asText(), "12.5");
  EXPECT_DOUBLE_EQ(r.at(0, "f").asFloat(), 12.5);
  EXPECT_EQ(r.at(0, "i").asText(), "-5");
  EXPECT_EQ(r.at(0, "d").asText(), "2025-03-03");
  EXPECT_EQ(r.at(0, "dt").asText(), "2025-03-03 14:05:09");
  EXPECT_TRUE(r.at(0, "n").isNull());
}

TEST_F(OdbcConnectionTest, LongTextAndEmptyTextRoundTrip) {
  std::string longText(3000, 'x');
  longText += "药";
  db_->execute("insert into t(k,txt) values('long',:v)", {{"v", Value::Text(longText)}});
  db_->execute("insert into t(k,txt) values('empty',:v)", {{"v", Value::Text("")}});
  EXPECT_EQ(db_->select("select txt from t where k='long'").at(0, 0).asText(), longText);
  Field empty = db_->select("select txt from t where k='empty'").at(0, 0);
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.asText(), "");
}

TEST_F(OdbcConnectionTest, ParametersCompareWithDateColumnsAndSums) {
  common::DayDateTime day = common::ToDayDateTime({2026, 1, 31});
  db_->execute("insert into t(k,f,d) values('a',2.5,:d)", {{"d", Value::Date(day)}});
  db_->execute("insert into t(k,f,d) values('b',4,:d)", {{"d", Value::Date(0)}});
  Result r = db_->select("select sum(f)as kcl from t where d=:d", {{"d", Value::Date(day)}});
  EXPECT_EQ(r.at(0, "KCL").asText(), "2.5");
  EXPECT_EQ(db_->execute("update t set f=f+:aa where d=:d", {{"aa", Value::Float(1)}, {"d", Value::Date(0)}}), 1);
  EXPECT_EQ(db_->select("select f from t where k='b'").at(0, 0).asText(), "5");
  EXPECT_EQ(db_->execute("update t set f=0 where k='none'"), 0);
  EXPECT_TRUE(db_->select("select sum(f) from t where k='none'").at(0, 0).isNull());
}

TEST_F(OdbcConnectionTest, FailedStatementLeavesItsCachedStatementUsable) {
  const char* insert = "insert into t(k) values(:k)";
  db_->execute(insert, {{"k", Value::Text("a")}});
  EXPECT_THROW(db_->execute(insert, {{"k", Value::Text("a")}}), DatabaseError);
  db_->execute(insert, {{"k", Value::Text("b")}});
  EXPECT_EQ(Count(*db_), 2);
}

TEST_F(OdbcConnectionTest, CommitKeepsAndRollbackUndoes) {
  db_->begin();
  db_->execute("insert into t(k) values('kept')");
  db_->commit();
  db_->begin();
  db_->execute("insert into t(k) values('undone')");
  db_->rollback();
  db_->execute("insert into t(k) values('autocommitted')");
  Result r = Connect()->select("select k from t order by k");
  ASSERT_EQ(r.rowCount(), 2u);
  EXPECT_EQ(r.at(0, "k").asText(), "autocommitted");
  EXPECT_EQ(r.at(1, "k").asText(), "kept");
}

TEST_F(OdbcConnectionTest, UncommittedWorkIsInvisibleToOthers) {
  db_->begin();
  db_->execute("insert into t(k) values('pending')");
  EXPECT_EQ(Count(*Connect()), 0);
  db_->commit();
  EXPECT_EQ(Count(*Connect()), 1);
}

TEST_F(OdbcConnectionTest, RollbackToSavepointKeepsEarlierWorkAndRecoversFromAFailure) {
  db_->begin();
  db_->execute("insert into t(k) values('before')");
  db_->savepoint("row");
  db_->execute("insert into t(k) values('undone')");
  EXPECT_THROW(db_->execute("insert into t(k) values('before')"), DatabaseError);
  db_->rollbackToSavepoint("row");
  db_->releaseSavepoint("row");
  db_->savepoint("row");
  db_->execute("insert into t(k) values('released')");
  db_->releaseSavepoint("row");
  db_->commit();
  Result r = Connect()->select("select k from t order by k");
  ASSERT_EQ(r.rowCount(), 2u);
  EXPECT_EQ(r.at(0, "k").asText(), "before");
  EXPECT_EQ(r.at(1, "k").asText(), "released");
}

TEST_F(OdbcConnectionTest, CommitAfterAnUnrecoveredFailureIsRefused) {
  db_->begin();
  db_->execute("insert into t(k) values('a')");
  EXPECT_THROW(db_->execute("insert into t(k) values('a')"), DatabaseError);
  EXPECT_THROW(db_->commit(), DatabaseError);
  db_->rollback();
  EXPECT_EQ(Count(*db_), 0);
}

TEST_F(OdbcConnectionTest, PasswordWithSemicolonAndBraceLogsIn) {
  // The test server's password is chosen to hold both.
  ASSERT_NE(login_.password.find(';'), std::string::npos);
  ASSERT_NE(login_.password.find('}'), std::string::npos);
  EXPECT_EQ(Connect(false)->select("select 1 as one").at(0, "one").asText(), "1");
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
