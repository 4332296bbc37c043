#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db::test_support {

const TestBackend& ProgramBackend() {
  static const TestBackend backend{"PostgreSql", Dialect::kPostgreSql, [](const MakeTables& makeTables) {
                                     return std::make_unique<PostgreSqlTestDatabase>(makeTables);
                                   }};
  return backend;
}

}  // namespace stockimport::db::test_support
