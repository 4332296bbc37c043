#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db::test_support {

const TestBackend& ProgramBackend() {
  static const TestBackend backend{"Sqlite", Dialect::kSqlite, [](const MakeTables& makeTables) {
                                     return std::make_unique<SqliteTestDatabase>(makeTables);
                                   }};
  return backend;
}

}  // namespace stockimport::db::test_support
