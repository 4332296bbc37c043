// Which failures of a statement mean that another program holds a lock the
// statement needs, and what the connection does about it.
//
// Every connection waits for another program's lock for kLockWait before it
// gives up, and then throws DatabaseBusyError (errors.h):
//   - SQLite: the busy timeout (SqliteOptions::busyTimeout), in which SQLite
//     itself retries with growing pauses; SQLITE_BUSY and SQLITE_LOCKED
//     after it are refusals.
//   - PostgreSQL: the session's lock_timeout; any failure aborts the
//     transaction, so no statement is retried: 55P03 (lock_not_available,
//     the wait has passed); 40P01 (deadlock_detected) and 40001
//     (serialization_failure) lose the transaction at once, which the import
//     runs again from its start within kLockWait (DatabaseBusyError::TryAgain).
//   - SQL Server: the session's LOCK_TIMEOUT; native 1222 (lock request
//     time-out, the wait has passed) and 1205 (chosen as a deadlock victim:
//     the server has rolled the transaction back, which is run again).
//   - Jet (the Access driver): the engine retries a locked page only briefly
//     and leaves the transaction usable after the failure, so the connection
//     runs the statement again with growing pauses until kLockWait has passed.
//     The driver reports the engine's own codes as negative native errors:
//     -1102 (write conflict: a page another user has locked), -1207 (the
//     database is locked exclusively), -1302 (the table is locked
//     exclusively).
// The codes of different databases do not overlap, so one table serves every
// ODBC connection.
#pragma once

#include <chrono>
#include <string_view>

namespace stockimport::db {

inline constexpr std::chrono::milliseconds kLockWait{5000};

enum class LockRefusal {
  kNone,             // not a lock: an ordinary failure
  kRetryStatement,   // the transaction is intact: run the statement again
  kTransactionLost,  // a deadlock or serialization failure: run the transaction again
  kGiveUp,           // the wait has passed
};

// The refusal an ODBC diagnostic record (SQLSTATE, native error) stands for.
LockRefusal OdbcLockRefusal(std::string_view sqlState, long nativeError);

}  // namespace stockimport::db
