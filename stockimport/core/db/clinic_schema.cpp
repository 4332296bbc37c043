#include "stockimport/core/db/clinic_schema.h"

#include <string>

namespace stockimport::db {

// Generated from schema/*.sql at build time (clinic_schema_sql.cpp.in).
extern const char kSqliteSchema[];
extern const char kPostgreSqlSchema[];

namespace {

// True when `chunk` holds nothing but blanks and "--" comment lines.
bool OnlyComments(std::string_view chunk) {
  size_t pos = 0;
  while (pos < chunk.size()) {
    size_t end = chunk.find('\n', pos);
    if (end == std::string_view::npos) end = chunk.size();
    std::string_view line = chunk.substr(pos, end - pos);
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line.substr(first, 2) != "--") return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::string_view ClinicSchemaSql(Dialect dialect) {
  return dialect == Dialect::kSqlite ? kSqliteSchema : kPostgreSqlSchema;
}

void CreateClinicTables(Connection& connection, Dialect dialect) {
  // The scripts hold no ';' inside literals or comments, so a split on ';'
  // gives the statements.
  std::string_view script = ClinicSchemaSql(dialect);
  size_t pos = 0;
  while (pos < script.size()) {
    size_t end = script.find(';', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view statement = script.substr(pos, end - pos);
    if (!OnlyComments(statement)) connection.Execute(statement);
    pos = end + 1;
  }
}

}  // namespace stockimport::db
