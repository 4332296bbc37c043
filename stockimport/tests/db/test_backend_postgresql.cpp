#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db::test_support {

const TestBackend& ProgramBackend() {
  static const TestBackend kBackend{"PostgreSql", Dialect::kPostgreSql, [](const MakeTables& makeTables) {
                                      return std::make_unique<PostgreSqlTestDatabase>(makeTables);
                                    }};
  return kBackend;
}

}  // namespace stockimport::db::test_support
