#include "stockimport/core/db/odbc_transaction.h"

#include "stockimport/core/db/named_params.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {

void OdbcTransaction::BeforeStatement() {
  if (state_ == State::kRestoreAutocommit || state_ == State::kRollbackOwed) Settle();
  if (state_ == State::kOnlyRollback) throw DatabaseError("the database has ended the transaction; roll it back");
}

void OdbcTransaction::StatementFailed() {
  if (state_ != State::kOpen) return;
  switch (dialect_.failureEffect) {
    case FailureEffect::kNone:
      return;
    case FailureEffect::kAbortsTransaction:
      state_ = State::kAborted;
      return;
    case FailureEffect::kMayEndTransaction: {
      // Without its transaction the server would begin a new one with the
      // next statement, and a commit would keep only what came after.
      bool holds = false;
      try {
        holds = driver_.ServerHoldsTransaction();
      } catch (const DatabaseError&) {
        holds = false;  // not knowing counts as ended
      }
      if (!holds) state_ = State::kOnlyRollback;
      return;
    }
  }
}

void OdbcTransaction::Begin() {
  if (IsOpen()) throw DatabaseError("a transaction is already open");
  Settle();
  if (dialect_.beginsExplicitly) {
    driver_.Run("BEGIN TRANSACTION");
    try {
      driver_.SetAutocommit(false);
    } catch (const DatabaseError&) {
      try {
        driver_.Run("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
      } catch (const DatabaseError&) {
        // The server drops it with the connection; the begin failed either way.
      }
      throw;
    }
  } else {
    driver_.SetAutocommit(false);
  }
  state_ = State::kOpen;
}

void OdbcTransaction::Commit() {
  if (!IsOpen()) throw DatabaseError("no transaction is open");
  if (state_ == State::kAborted) throw DatabaseError("the transaction was aborted by a failed statement; roll it back");
  if (state_ == State::kOnlyRollback) throw DatabaseError("the database has ended the transaction; roll it back");
  try {
    driver_.EndTransaction(true);
  } catch (const DatabaseError&) {
    state_ = State::kOnlyRollback;
    throw;
  }
  Ended();
}

void OdbcTransaction::Rollback() {
  if (!OwesRollback()) throw DatabaseError("no transaction is open");
  try {
    driver_.EndTransaction(false);
  } catch (const DatabaseError&) {
    state_ = State::kRollbackOwed;
    throw;
  }
  Ended();
}

void OdbcTransaction::Savepoint(std::string_view name) {
  std::string checked = PlainIdentifier(name);
  RequireSavepoints();
  BeforeStatement();
  driver_.Run(dialect_.savepoint + checked);
}

void OdbcTransaction::ReleaseSavepoint(std::string_view name) {
  std::string checked = PlainIdentifier(name);
  RequireSavepoints();
  BeforeStatement();
  if (dialect_.releaseSavepoint != nullptr) driver_.Run(dialect_.releaseSavepoint + checked);
}

void OdbcTransaction::RollbackToSavepoint(std::string_view name) {
  std::string checked = PlainIdentifier(name);
  RequireSavepoints();
  BeforeStatement();
  driver_.Run(dialect_.rollbackToSavepoint + checked);
  if (state_ == State::kAborted) state_ = State::kOpen;
}

bool OdbcTransaction::OwesRollback() const { return IsOpen() || state_ == State::kRollbackOwed; }

bool OdbcTransaction::IsOpen() const {
  return state_ == State::kOpen || state_ == State::kAborted || state_ == State::kOnlyRollback;
}

void OdbcTransaction::RequireSavepoints() const {
  if (!HasSavepoints()) throw DatabaseError(std::string(dialect_.name) + " has no savepoints");
}

void OdbcTransaction::Ended() {
  state_ = State::kRestoreAutocommit;
  try {
    driver_.SetAutocommit(true);
    state_ = State::kAutocommit;
  } catch (const DatabaseError&) {
    // The database has ended the transaction; the next statement retries the
    // switch and is refused while it fails.
  }
}

void OdbcTransaction::Settle() {
  if (state_ == State::kRollbackOwed) {
    driver_.EndTransaction(false);
    state_ = State::kRestoreAutocommit;
  }
  if (state_ == State::kRestoreAutocommit) {
    driver_.SetAutocommit(true);
    state_ = State::kAutocommit;
  }
}

}  // namespace stockimport::db
