// What each database reached through ODBC allows, in one table: its
// savepoint statements, how a failed statement affects an open transaction,
// how a transaction is begun, and which statement shapes it is given.
//
// The database is known from the path taken to it, never guessed from what
// the driver calls itself: the local Access file is Jet; a server is
// PostgreSQL when its driver is a PostgreSQL driver (our tests), otherwise SQL
// Server (the clinic's; "SQL Server", "ODBC Driver 17 for SQL Server",
// "FreeTDS").
#pragma once

#include <cstddef>
#include <string_view>

namespace stockimport::db {

enum class OdbcDatabase { kJet, kSqlServer, kPostgreSql };

// What a failed statement does to the open transaction.
enum class FailureEffect {
  kNone,               // the transaction goes on (Jet)
  kAbortsTransaction,  // every later statement is refused until a rollback to
                       // a savepoint or of the whole (PostgreSQL)
  kMayEndTransaction,  // some failures (a deadlock, a batch-aborting error)
                       // make the server roll the whole transaction back and
                       // go on without one (SQL Server)
};

struct OdbcDialect {
  OdbcDatabase database;
  const char* name;  // for messages: "Access (Jet)", "SQL Server", "PostgreSQL"
  // Statement starts that the savepoint's name follows; nullptr: none. A
  // dialect without savepoints has none of the three.
  const char* savepoint;
  const char* releaseSavepoint;  // nullptr with savepoints: releasing does nothing
  const char* rollbackToSavepoint;
  FailureEffect failureEffect;
  // SQL Server's manual-commit mode begins a transaction only with the first
  // statement of certain kinds, SAVE TRANSACTION not among them: the
  // transaction is begun by an explicit BEGIN TRANSACTION while autocommit is
  // still on (with implicit transactions on, it would open two).
  bool beginsExplicitly;
  // Texts longer than this many UTF-16 units are bound as long text (Jet:
  // Text columns hold 255, longer is Memo; SQL Server: nvarchar holds 4000).
  size_t longTextAbove;
  bool derivedUnions;  // see Connection::HasDerivedUnions
};

// The rules of `database`.
const OdbcDialect& DialectOf(OdbcDatabase database);

// The database a server connection through `driver` reaches.
OdbcDatabase ServerDatabaseOf(std::string_view driver);

}  // namespace stockimport::db
