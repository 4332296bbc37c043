// The Connection contract (database.h, sqlite_connection.h,
// odbc_connection.h), run on each backend: a SQLCipher file in
// stockimport_db_tests and the test PostgreSQL through ODBC in
// stockimport_db_services_tests (see test_databases.h). What only one backend does (the key and the file,
// the connection string and the server's login) is tested in
// sqlite_connection_test.cpp and odbc_connection_test.cpp.
#include "stockimport/core/db/database.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db {
namespace {

using test_support::TestBackend;
using test_support::TestDatabase;

// The test table t in the backend's types: a text key, text, a float, an
// integer, a date, a date-time, and a column for NULL; and the table ref,
// whose key must be a key of t by the time of the commit.
void MakeTestTables(Connection& db, Dialect dialect) {
  db.Execute(dialect == Dialect::kSqlite
                 ? "CREATE TABLE t (k TEXT PRIMARY KEY, txt TEXT, f REAL, i INTEGER, d TEXT, dt TEXT, n TEXT)"
                 : "CREATE TABLE t (k varchar PRIMARY KEY, txt varchar, f double precision, i integer, d date, "
                   "dt timestamp, n date)");
  db.Execute(dialect == Dialect::kSqlite
                 ? "CREATE TABLE ref (k TEXT REFERENCES t(k) DEFERRABLE INITIALLY DEFERRED)"
                 : "CREATE TABLE ref (k varchar REFERENCES t(k) DEFERRABLE INITIALLY DEFERRED)");
}

class ConnectionContract : public ::testing::TestWithParam<TestBackend> {
 protected:
  void SetUp() override {
    const Dialect dialect = GetParam().dialect;
    database_ = GetParam().make([dialect](Connection& db) { MakeTestTables(db, dialect); });
    db_ = database_->Connect();
  }

  // Opens another connection to the same database. It sees only committed work, which is how the
  // transaction tests tell kept rows from pending ones.
  std::unique_ptr<Connection> Connect() { return database_->Connect(); }

  // Reads the count as a float and casts it back, which is exact for whole numbers up to 2^53.
  static long long Count(Connection& db) {
    return static_cast<long long>(db.Select("select count(*) from t").At(0, 0).AsFloat());
  }

  // Must stay declared above db_: members are destroyed in reverse order, and that is what closes
  // the connection first.
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Connection> db_;  // closed before its database goes
};

TEST_P(ConnectionContract, TypedValuesRoundTrip) {
  // The date column gets the whole moment but must give back the day alone. The date-time is bound
  // 0.4 seconds late (a day has 86400) and must still read 14:05:09, so a fraction below half a
  // second may not show or move the second. The last character of the text lies beyond the 16-bit
  // range: four bytes in UTF-8, a surrogate pair in UTF-16.
  common::DayDateTime moment = common::ToDayDateTime({2025, 3, 3, 14, 5, 9});
  db_->Execute("insert into t(k,txt,f,i,d,dt,n) values(:k,:txt,:f,:i,:d,:dt,:n)",
               {{"k", Value::Text("1")},
                {"txt", Value::Text("阿莫西林胶囊 0.25g 𠀀")},
                {"f", Value::Float(12.5)},
                {"i", Value::Integer(-5)},
                {"d", Value::Date(moment)},
                {"dt", Value::DateTime(moment + 0.4 / 86400)},
                {"n", Value::Null()}});
  Result r = db_->Select("select txt,f,i,d,dt,n from t where k=:k", {{"k", Value::Text("1")}});
  ASSERT_EQ(r.RowCount(), 1u);
  EXPECT_EQ(r.At(0, "txt").AsText(), "阿莫西林胶囊 0.25g 𠀀");
  EXPECT_EQ(r.At(0, "f").AsText(), "12.5");
  EXPECT_DOUBLE_EQ(r.At(0, "f").AsFloat(), 12.5);
  EXPECT_EQ(r.At(0, "i").AsText(), "-5");
  EXPECT_EQ(r.At(0, "d").AsText(), "2025-03-03");
  EXPECT_EQ(r.At(0, "dt").AsText(), "2025-03-03 14:05:09");
  EXPECT_TRUE(r.At(0, "n").IsNull());
}

TEST_P(ConnectionContract, LongTextAndEmptyTextRoundTrip) {
  // 3000 one-byte letters and one three-byte character make 3003 bytes of UTF-8, so a read that
  // stops at a smaller buffer or splits the last character shows up in the comparison.
  std::string longText(3000, 'x');
  longText += "药";
  db_->Execute("insert into t(k,txt) values('long',:v)", {{"v", Value::Text(longText)}});
  db_->Execute("insert into t(k,txt) values('empty',:v)", {{"v", Value::Text("")}});
  EXPECT_EQ(db_->Select("select txt from t where k='long'").At(0, 0).AsText(), longText);
  // A null field also gives "" from AsText, so only IsNull can tell stored empty text from NULL.
  Field empty = db_->Select("select txt from t where k='empty'").At(0, 0);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.AsText(), "");
}

TEST_P(ConnectionContract, WholeFloatsReadAsShortestText) {
  // A whole number in a float column reads as "5", without a decimal point or trailing zeros.
  db_->Execute("insert into t(k,f) values('a',:f)", {{"f", Value::Float(5)}});
  EXPECT_EQ(db_->Select("select f from t").At(0, 0).AsText(), "5");
  // In SQL a sum over no rows is NULL, and it must arrive as null, not as 0.
  EXPECT_TRUE(db_->Select("select sum(f) as s from t where k='none'").At(0, "s").IsNull());
}

TEST_P(ConnectionContract, ParametersCompareWithDateColumnsAndSums) {
  common::DayDateTime day = common::ToDayDateTime({2026, 1, 31});
  db_->Execute("insert into t(k,f,d) values('a',2.5,:d)", {{"d", Value::Date(day)}});
  db_->Execute("insert into t(k,f,d) values('b',4,:d)", {{"d", Value::Date(0)}});
  Result r = db_->Select("select sum(f)as kcl from t where d=:d", {{"d", Value::Date(day)}});
  // The statement names the column kcl; the lookup ignores case.
  EXPECT_EQ(r.At(0, "KCL").AsText(), "2.5");
  EXPECT_EQ(db_->Execute("update t set f=f+:aa where d=:d", {{"aa", Value::Float(1)}, {"d", Value::Date(0)}}), 1);
  EXPECT_EQ(db_->Select("select f from t where k='b'").At(0, 0).AsText(), "5");
}

TEST_P(ConnectionContract, ExecuteReturnsChangedRows) {
  db_->Execute("insert into t(k,i) values('a',1)");
  db_->Execute("insert into t(k,i) values('b',1)");
  // Both rows have i=1, so the count is 2. An update that matches no row returns 0 and is no
  // error.
  EXPECT_EQ(db_->Execute("update t set i=i+:x where i=1", {{"x", Value::Integer(1)}}), 2);
  EXPECT_EQ(db_->Execute("update t set i=0 where k='none'"), 0);
}

TEST_P(ConnectionContract, FailedStatementLeavesItsCachedStatementUsable) {
  // The same text runs three times, so a cached statement is used again right after it failed on
  // the duplicate key. It has to be reset by then, or the insert of 'b' would fail too.
  const char* insert = "insert into t(k) values(:k)";
  db_->Execute(insert, {{"k", Value::Text("a")}});
  EXPECT_THROW(db_->Execute(insert, {{"k", Value::Text("a")}}), DatabaseError);
  db_->Execute(insert, {{"k", Value::Text("b")}});
  EXPECT_EQ(Count(*db_), 2);
}

TEST_P(ConnectionContract, StatementErrorsAreDatabaseErrors) {
  EXPECT_THROW(db_->Select("select nosuch from t"), DatabaseError);
  // A parameter without a value must be an error. SQLite accepts NULL in a text primary key, so
  // binding NULL instead would quietly insert a row.
  EXPECT_THROW(db_->Execute("insert into t(k) values(:k)", {}), DatabaseError);
}

TEST_P(ConnectionContract, CommitKeepsAndRollbackUndoes) {
  db_->Begin();
  db_->Execute("insert into t(k) values('kept')");
  db_->Commit();
  db_->Begin();
  db_->Execute("insert into t(k) values('undone')");
  db_->Rollback();
  // No transaction is open after the rollback, so this insert commits by itself and the second
  // connection can see it.
  db_->Execute("insert into t(k) values('autocommitted')");
  Result r = Connect()->Select("select k from t order by k");
  ASSERT_EQ(r.RowCount(), 2u);
  EXPECT_EQ(r.At(0, "k").AsText(), "autocommitted");
  EXPECT_EQ(r.At(1, "k").AsText(), "kept");
}

// A commit the database refuses (a reference checked at the commit) has
// committed nothing; the rollback that follows ends the transaction, and the
// connection is back to committing each statement by itself.
TEST_P(ConnectionContract, FailedCommitLeavesTheTransactionToItsRollback) {
  if (GetParam().dialect == Dialect::kSqlite) db_->Execute("PRAGMA foreign_keys = ON");
  db_->Begin();
  db_->Execute("insert into t(k) values('refused')");
  db_->Execute("insert into ref(k) values('nowhere')");
  EXPECT_THROW(db_->Commit(), DatabaseError);
  db_->Rollback();
  EXPECT_EQ(Count(*Connect()), 0);
  db_->Execute("insert into t(k) values('autocommitted')");
  EXPECT_EQ(Count(*Connect()), 1);
  EXPECT_THROW(db_->Rollback(), DatabaseError);  // nothing is open
}

TEST_P(ConnectionContract, UncommittedWorkIsInvisibleToOthers) {
  db_->Begin();
  db_->Execute("insert into t(k) values('pending')");
  // The second connection lives only for this one check and is closed again before the commit.
  EXPECT_EQ(Count(*Connect()), 0);
  db_->Commit();
  EXPECT_EQ(Count(*Connect()), 1);
}

TEST_P(ConnectionContract, ClosingWithAnOpenTransactionRollsBack) {
  db_->Begin();
  db_->Execute("insert into t(k) values('lost')");
  // Destroys the connection with its transaction still open; the row must not reach the database.
  db_.reset();
  EXPECT_EQ(Count(*Connect()), 0);
}

// A failed row is undone to its savepoint, which stays in place, while the
// work before it is kept.
TEST_P(ConnectionContract, RollbackToSavepointKeepsEarlierWorkAndRecoversFromAFailure) {
  db_->Begin();
  db_->Execute("insert into t(k) values('before')");
  db_->Savepoint("row");
  db_->Execute("insert into t(k) values('undone 1')");
  // The duplicate key fails inside the transaction. PostgreSQL then refuses further statements
  // until a rollback, so going back to the savepoint both removes 'undone 1' and makes the
  // connection usable again.
  EXPECT_THROW(db_->Execute("insert into t(k) values('before')"), DatabaseError);
  db_->RollbackToSavepoint("row");
  db_->Execute("insert into t(k) values('undone 2')");
  db_->RollbackToSavepoint("row");  // the savepoint is still there
  db_->ReleaseSavepoint("row");
  // A released name can be used again in the same transaction. Releasing keeps the work done since
  // the savepoint, so 'released' is committed along with 'before'.
  db_->Savepoint("row");
  db_->Execute("insert into t(k) values('released')");
  db_->ReleaseSavepoint("row");
  db_->Commit();
  Result r = Connect()->Select("select k from t order by k");
  ASSERT_EQ(r.RowCount(), 2u);
  EXPECT_EQ(r.At(0, "k").AsText(), "before");
  EXPECT_EQ(r.At(1, "k").AsText(), "released");
}

TEST_P(ConnectionContract, HasSavepointsAndDerivedUnions) {
  EXPECT_TRUE(db_->HasSavepoints());
  EXPECT_TRUE(db_->HasDerivedUnions());
  db_->Execute("insert into t(k) values('a')");
  EXPECT_EQ(db_->Select("select Max(v) from (select Max(k) as v from t union all select Max(k) from t) AS vs")
                .At(0, 0)
                .AsText(),
            "a");
}

TEST_P(ConnectionContract, SavepointNamesMustBeIdentifiers) {
  db_->Begin();
  // SQL has no bound parameter for a savepoint's name, so the name must be a plain identifier
  // before it can be part of a statement. The count afterwards shows that t still exists.
  EXPECT_THROW(db_->Savepoint("x; drop table t"), DatabaseError);
  db_->Rollback();
  EXPECT_EQ(Count(*db_), 0);
}

// A table one connection has locked is still read by another, whose writes
// wait for it the other's lock wait (kLockWait, a few seconds) and are then
// refused as busy.
TEST_P(ConnectionContract, ALockedTableRefusesOtherWritersAfterTheLockWait) {
  db_->Execute("insert into t(k) values('seen')");
  db_->Begin();
  EXPECT_THROW(db_->LockTable("t; drop table t"), DatabaseError);
  db_->LockTable("t");
  std::unique_ptr<Connection> other = Connect();
  EXPECT_EQ(Count(*other), 1);
  EXPECT_THROW(
      {
        other->Begin();
        other->Execute("insert into t(k) values('waits')");
      },
      DatabaseBusyError);
  db_->Rollback();
  try {
    other->Rollback();  // where its Begin went through
  } catch (const DatabaseError&) {
  }
  db_->Execute("insert into t(k) values('after')");
  EXPECT_EQ(Count(*other), 2);
}

// The backend's name becomes the end of each test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ConnectionContract, ::testing::Values(test_support::ProgramBackend()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stockimport::db
