#include "stockimport/core/db/odbc_dialect.h"

namespace stockimport::db {
namespace {

constexpr OdbcDialect kJet{OdbcDatabase::kJet,   "Access (Jet)", nullptr, nullptr, nullptr,
                           FailureEffect::kNone, false,          255,     false};
constexpr OdbcDialect kSqlServer{OdbcDatabase::kSqlServer,
                                 "SQL Server",
                                 "SAVE TRANSACTION ",
                                 nullptr,
                                 "ROLLBACK TRANSACTION ",
                                 FailureEffect::kMayEndTransaction,
                                 true,
                                 4000,
                                 true};
constexpr OdbcDialect kPostgreSql{OdbcDatabase::kPostgreSql,
                                  "PostgreSQL",
                                  "SAVEPOINT ",
                                  "RELEASE SAVEPOINT ",
                                  "ROLLBACK TO SAVEPOINT ",
                                  FailureEffect::kAbortsTransaction,
                                  false,
                                  4000,
                                  true};

}  // namespace

const OdbcDialect& DialectOf(OdbcDatabase database) {
  switch (database) {
    case OdbcDatabase::kJet:
      return kJet;
    case OdbcDatabase::kSqlServer:
      return kSqlServer;
    case OdbcDatabase::kPostgreSql:
      return kPostgreSql;
  }
  return kSqlServer;
}

OdbcDatabase ServerDatabaseOf(std::string_view driver) {
  return driver.find("PostgreSQL") != std::string_view::npos ? OdbcDatabase::kPostgreSql : OdbcDatabase::kSqlServer;
}

}  // namespace stockimport::db
