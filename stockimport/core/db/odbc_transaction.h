// The transaction bookkeeping of an ODBC connection: the one place that knows
// whether a transaction is open, what the database has done to it, and what
// the connection's dialect allows (odbc_dialect.h). It drives the connection
// through OdbcTransactionDriver and throws DatabaseError where Connection
// (database.h) says so.
//
// A transaction runs in the driver's manual-commit mode and ends with
// SQLEndTran; autocommit is switched back on only after SQLEndTran succeeded,
// since switching it on with a transaction open commits that transaction.
// After a commit or rollback the database has taken, a failure to switch
// autocommit back on is no failure of the commit or rollback: the switch is
// retried before the next statement, which is refused while it fails.
#pragma once

#include <string>
#include <string_view>

#include "stockimport/core/db/odbc_dialect.h"

namespace stockimport::db {

// What the bookkeeping asks of the driver. Each call throws DatabaseError
// with the driver's diagnostics when it fails.
class OdbcTransactionDriver {
 public:
  virtual ~OdbcTransactionDriver() = default;
  virtual void SetAutocommit(bool on) = 0;
  virtual void EndTransaction(bool commit) = 0;  // SQLEndTran
  // Runs a statement of the bookkeeping's own (savepoints, SQL Server's BEGIN
  // TRANSACTION); its failure reaches StatementFailed() like any other.
  virtual void Run(const std::string& sql) = 0;
  // Whether the server still holds a transaction (SQL Server: @@TRANCOUNT).
  virtual bool ServerHoldsTransaction() = 0;
};

class OdbcTransaction {
 public:
  OdbcTransaction(const OdbcDialect& dialect, OdbcTransactionDriver& driver) : dialect_(dialect), driver_(driver) {}

  // Called before every statement: settles what an earlier end of a
  // transaction left owing (autocommit, a rollback). Throws DatabaseError,
  // and the statement must not run, while that fails, or when the database
  // has ended the open transaction and only Rollback() may follow.
  void BeforeStatement();
  // Called when a statement (or its preparation) failed.
  void StatementFailed();

  void Begin();
  void Commit();
  void Rollback();
  bool HasSavepoints() const { return dialect_.savepoint != nullptr; }
  void Savepoint(std::string_view name);
  void ReleaseSavepoint(std::string_view name);
  void RollbackToSavepoint(std::string_view name);

  // Whether the connection must roll back before it closes.
  bool OwesRollback() const;

 private:
  enum class State {
    kAutocommit,         // no transaction
    kRestoreAutocommit,  // no transaction, but the driver is still in manual commit
    kOpen,
    kAborted,       // open; the database refuses work until a rollback (to a savepoint)
    kOnlyRollback,  // the database ended it, or its commit failed: Rollback() must follow
    kRollbackOwed,  // Rollback() failed; retried before the next statement
  };

  bool IsOpen() const;
  void RequireSavepoints() const;
  void Ended();   // after SQLEndTran succeeded
  void Settle();  // kRestoreAutocommit and kRollbackOwed back to kAutocommit

  const OdbcDialect& dialect_;
  OdbcTransactionDriver& driver_;
  State state_ = State::kAutocommit;
};

}  // namespace stockimport::db
