// The clinic database through an ODBC driver: the charging program's Access
// (Jet) file through the Access driver, the database "Clinic" on SQL Server,
// and PostgreSQL through psqlODBC in our tests. The connection knows which
// of them it reached from the function that opened it (and a server's
// driver), and follows that database's rules (odbc_dialect.h).
//
// Text travels as UTF-16 (SQL_C_WCHAR), floats as doubles, integers as 32-bit,
// dates and date-times as ODBC date and timestamp structures, NULL as a NULL
// date. UTF-16 serves the Access driver too: it converts SQL_C_WCHAR itself
// and Jet 4 keeps text as Unicode, so a GBK text arrives as the same
// characters the charging program's own tools store; the driver manager
// turns the connection string and statement texts into the system code page
// for a driver that takes only that. Result fields: numeric columns come back
// as Field::FromNumber, all other columns as their text in UTF-8 (dates
// "YYYY-MM-DD", date-times "YYYY-MM-DD HH:MM:SS").
//
// Outside a transaction every statement commits by itself. Begin() switches
// autocommit off until Commit() or Rollback() (odbc_transaction.h keeps the
// books). Savepoints use the database's own syntax: SAVEPOINT / RELEASE
// SAVEPOINT / ROLLBACK TO SAVEPOINT, or on SQL Server SAVE TRANSACTION /
// ROLLBACK TRANSACTION (where releasing does nothing); Access (Jet) has none.
// RollbackToSavepoint() leaves the savepoint in place.
//
// A statement failing inside a transaction on PostgreSQL, which then refuses
// the rest of the transaction, makes Commit() throw DatabaseError unless the
// work was rolled back to a savepoint first: such a commit would silently
// undo everything. On SQL Server, a failure after which the server has
// rolled the transaction back leaves only Rollback(): every other statement
// throws DatabaseError, as it would otherwise begin a new transaction.
//
// A statement held up by another session's lock waits for it for kLockWait
// (the session's lock timeout; on Jet the statement is run again), then throws
// DatabaseBusyError (lock_refusal.h). LockTable() takes a lock on the table
// that other writers wait for (PostgreSQL, SQL Server).
//
// No message ever carries the connection string or the password.
#pragma once

#include <memory>
#include <string>

#include "stockimport/core/db/database.h"

namespace stockimport::db {

struct OdbcLogin {
  std::string driver;  // ODBC driver name, e.g. "FreeTDS", "PostgreSQL Unicode"
  std::string host;
  std::string port;  // empty: the driver's default
  std::string database;
  std::string user;
  std::string password;
};

// Returns the connection string for `login`. A value holding ';', '=', a brace
// or blanks at its ends is enclosed in braces with each '}' doubled, so a
// password may hold any of them; other values are written as they are.
std::string OdbcConnectionString(const OdbcLogin& login);

// Connects with a login timeout of 10 seconds. Throws ConnectionError with the
// driver's diagnostics (never the password) when the connection fails.
std::unique_ptr<Connection> OpenOdbcDatabase(const OdbcLogin& login);

// The charging program's Access file, opened as user Admin with the
// database password.
struct AccessLogin {
  std::string driver;  // e.g. "Microsoft Access Driver (*.mdb)"
  std::string file;    // UTF-8, the system's own separators
  std::string password;
};

// Returns "Driver={driver};DBQ=file;UID=Admin;PWD=password;". The driver's
// name is always braced; the file and the password are braced when they hold
// ';', '{', '=' or blanks at their ends. The Access driver's connection
// string cannot carry a '}' inside braces: a value that would need that
// throws ConnectionError saying which setting it is (never the value).
std::string AccessConnectionString(const AccessLogin& login);

// Connects with a login timeout of 10 seconds. Throws ConnectionError (never
// with the password): "no Access driver is installed" naming the driver
// when the driver manager lists no driver of that name, otherwise the
// driver's own diagnostics.
std::unique_ptr<Connection> OpenAccessDatabase(const AccessLogin& login);

}  // namespace stockimport::db
