// The clinic database on a server, reached through an ODBC driver (SQL Server
// in the clinic; PostgreSQL through psqlODBC in our tests).
//
// Text travels as UTF-16 (SQL_C_WCHAR), floats as doubles, integers as 32-bit,
// dates and date-times as ODBC date and timestamp structures, NULL as a NULL
// date. Result fields: numeric columns come back as Field::FromNumber, all
// other columns as their text in UTF-8 (dates "YYYY-MM-DD", date-times
// "YYYY-MM-DD HH:MM:SS").
//
// Outside a transaction every statement commits by itself. Begin() switches
// autocommit off until Commit() or Rollback(). Savepoints use the server's own
// syntax: SAVEPOINT / RELEASE SAVEPOINT / ROLLBACK TO SAVEPOINT, or on SQL
// Server SAVE TRANSACTION / ROLLBACK TRANSACTION (where releasing does
// nothing). RollbackToSavepoint() leaves the savepoint in place.
//
// A statement failing inside a transaction on a server that aborts the whole
// transaction on any error (PostgreSQL) makes Commit() throw DatabaseError
// unless the work was rolled back to a savepoint first: such a commit would
// silently undo everything.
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

}  // namespace stockimport::db
