// The local clinic database: a SQLite file encrypted by SQLCipher, whose key is
// the database password.
//
// Values are stored as SQLite sees fit for the import's comparisons: text as
// UTF-8, floats as REAL, integers as INTEGER, dates as "YYYY-MM-DD" text and
// date-times as "YYYY-MM-DD HH:MM:SS" text, NULL as NULL. Numbers come back as
// Field::FromNumber with their shortest decimal text ("5", "12.5").
//
// LIKE compares case-sensitively on this connection, so that "code LIKE
// 'prefix%'" on a key column is answered from the key's index instead of a scan
// of the table.
//
// Transactions: Begin() is BEGIN IMMEDIATE, so a database that another program
// is writing fails at Begin(), after the busy timeout, before any work is done,
// with DatabaseBusyError; so does any statement that another program's lock
// holds up past it. LockTable() does nothing: the write lock is held already.
// RollbackToSavepoint() undoes the work since the savepoint and leaves the
// savepoint in place; the caller releases it afterwards.
//
// Prepared statements are kept by statement text for the life of the connection.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "stockimport/core/db/database.h"
#include "stockimport/core/db/lock_refusal.h"

namespace stockimport::db {

struct SqliteOptions {
  // How long a statement waits for another program's lock before it fails.
  std::chrono::milliseconds busyTimeout = kLockWait;
};

// Opens an existing database file with `key`. The file is never created.
// Throws ConnectionError when the file is missing, cannot be opened, holds no
// database, is damaged, or `key` is not its key (found by a read at once).
std::unique_ptr<Connection> OpenSqliteDatabase(const std::filesystem::path& file, const std::string& key,
                                               const SqliteOptions& options = {});

// Creates a new, empty database file keyed with `key` and opens it.
// Throws ConnectionError when something already exists at `file` or the file
// cannot be created.
std::unique_ptr<Connection> CreateSqliteDatabase(const std::filesystem::path& file, const std::string& key,
                                                 const SqliteOptions& options = {});

}  // namespace stockimport::db
