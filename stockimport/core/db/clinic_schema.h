// The four clinic tables that StockImport books into (product, kcmx, hdmx, hd),
// as creation statements for each kind of database. The texts are the files
// schema/sqlite.sql and schema/postgresql.sql, built into the library.
#pragma once

#include <string_view>

#include "stockimport/core/db/database.h"

namespace stockimport::db {

enum class Dialect { kSqlite, kPostgreSql };

// Returns the whole script of `dialect`: statements ended by ';'.
std::string_view ClinicSchemaSql(Dialect dialect);

// Runs the script of `dialect` on `connection`, one statement at a time.
// Throws DatabaseError when a statement fails (e.g. a table exists already).
void CreateClinicTables(Connection& connection, Dialect dialect);

}  // namespace stockimport::db
