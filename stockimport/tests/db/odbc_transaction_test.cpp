// The ODBC transaction bookkeeping against a driver that records each call
// and fails the ones a case names: what a driver does only in rare failures
// (autocommit that cannot be switched back on after a commit, a rollback
// that fails) is what decides whether a commit is reported as one. The
// bookkeeping on real databases is tested in connection_test.cpp.
#include "stockimport/core/db/odbc_transaction.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

// Records "autocommit on", "autocommit off", "commit", "rollback" and each
// statement; throws DatabaseError for a call in `failing` (each time).
class ScriptedDriver : public OdbcTransactionDriver {
 public:
  std::vector<std::string> calls;
  std::set<std::string> failing;
  bool serverHoldsTransaction = true;

  void SetAutocommit(bool on) override { Call(on ? "autocommit on" : "autocommit off"); }
  void EndTransaction(bool commit) override { Call(commit ? "commit" : "rollback"); }
  void Run(const std::string& sql) override { Call(sql); }
  bool ServerHoldsTransaction() override { return serverHoldsTransaction; }

 private:
  void Call(const std::string& call) {
    calls.push_back(call);
    if (failing.count(call)) throw DatabaseError(call + " failed");
  }
};

class OdbcTransactionTest : public ::testing::Test {
 protected:
  OdbcTransaction On(OdbcDatabase database) { return OdbcTransaction(DialectOf(database), driver_); }
  ScriptedDriver driver_;
};

// After SQLEndTran has committed, nothing turns the commit into a failure:
// the switch back to autocommit is owed and made before the next statement,
// which is refused while it fails, and the next transaction begins cleanly.
TEST_F(OdbcTransactionTest, CommitTakenStaysACommitWhenAutocommitCannotBeRestored) {
  OdbcTransaction t = On(OdbcDatabase::kPostgreSql);
  t.Begin();
  driver_.failing = {"autocommit on"};
  EXPECT_NO_THROW(t.Commit());
  EXPECT_FALSE(t.OwesRollback());
  EXPECT_THROW(t.Rollback(), DatabaseError);  // nothing is open to roll back
  EXPECT_THROW(t.BeforeStatement(), DatabaseError);
  driver_.failing.clear();
  t.BeforeStatement();
  t.Begin();
  t.Commit();
  EXPECT_EQ(driver_.calls, (std::vector<std::string>{"autocommit off", "commit", "autocommit on", "autocommit on",
                                                     "autocommit on", "autocommit off", "commit", "autocommit on"}));
}

// A failed commit or rollback never switches autocommit on, which would
// commit what is still open; a failed rollback is retried first.
TEST_F(OdbcTransactionTest, FailedEndsNeverSwitchAutocommitOnWithTheWorkOpen) {
  OdbcTransaction t = On(OdbcDatabase::kJet);
  t.Begin();
  driver_.failing = {"commit", "rollback"};
  EXPECT_THROW(t.Commit(), DatabaseError);
  EXPECT_THROW(t.BeforeStatement(), DatabaseError);  // only the rollback may follow
  EXPECT_THROW(t.Rollback(), DatabaseError);
  EXPECT_TRUE(t.OwesRollback());
  EXPECT_THROW(t.BeforeStatement(), DatabaseError);
  EXPECT_THROW(t.Commit(), DatabaseError);
  driver_.failing.clear();
  t.BeforeStatement();
  EXPECT_FALSE(t.OwesRollback());
  EXPECT_EQ(driver_.calls, (std::vector<std::string>{"autocommit off", "commit", "rollback", "rollback", "rollback",
                                                     "autocommit on"}));
}

// What a failed statement leaves, by database: PostgreSQL refuses the commit
// until a rollback to a savepoint; SQL Server goes on unless it has dropped
// the transaction, after which only the rollback may follow; Jet goes on.
TEST_F(OdbcTransactionTest, AFailedStatementLeavesWhatEachDatabaseDoes) {
  {
    OdbcTransaction t = On(OdbcDatabase::kPostgreSql);
    t.Begin();
    t.Savepoint("row");
    t.StatementFailed();
    EXPECT_THROW(t.Commit(), DatabaseError);
    t.RollbackToSavepoint("row");
    t.Commit();
  }
  {
    OdbcTransaction t = On(OdbcDatabase::kSqlServer);
    t.Begin();
    t.StatementFailed();
    t.BeforeStatement();
    driver_.serverHoldsTransaction = false;
    t.StatementFailed();
    EXPECT_THROW(t.BeforeStatement(), DatabaseError);
    EXPECT_THROW(t.Commit(), DatabaseError);
    t.Rollback();
    t.BeforeStatement();
  }
  {
    OdbcTransaction t = On(OdbcDatabase::kJet);
    t.Begin();
    t.StatementFailed();
    t.BeforeStatement();
    t.Commit();
  }
  EXPECT_EQ(driver_.calls,
            (std::vector<std::string>{"autocommit off", "SAVEPOINT row", "ROLLBACK TO SAVEPOINT row", "commit",
                                      "autocommit on", "BEGIN TRANSACTION", "autocommit off", "rollback",
                                      "autocommit on", "autocommit off", "commit", "autocommit on"}));
}

// SQL Server's manual-commit mode would not begin a transaction for a first
// SAVE TRANSACTION: the transaction is begun before autocommit goes off, and
// undone when it cannot go off. Jet has no savepoints at all.
TEST_F(OdbcTransactionTest, SavepointsAsEachDatabaseHasThem) {
  OdbcTransaction server = On(OdbcDatabase::kSqlServer);
  EXPECT_TRUE(server.HasSavepoints());
  server.Begin();
  server.Savepoint("row");
  server.ReleaseSavepoint("row");  // nothing to run
  server.Commit();
  driver_.failing = {"autocommit off"};
  EXPECT_THROW(server.Begin(), DatabaseError);
  EXPECT_FALSE(server.OwesRollback());
  EXPECT_EQ(driver_.calls, (std::vector<std::string>{"BEGIN TRANSACTION", "autocommit off", "SAVE TRANSACTION row",
                                                     "commit", "autocommit on", "BEGIN TRANSACTION", "autocommit off",
                                                     "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"}));

  driver_.failing.clear();
  OdbcTransaction jet = On(OdbcDatabase::kJet);
  EXPECT_FALSE(jet.HasSavepoints());
  jet.Begin();
  EXPECT_THROW(jet.Savepoint("row"), DatabaseError);
  EXPECT_THROW(jet.RollbackToSavepoint("row"), DatabaseError);
  EXPECT_THROW(jet.ReleaseSavepoint("row"), DatabaseError);
  jet.Rollback();
}

}  // namespace
}  // namespace stockimport::db
