#include "stockimport/tests/db/test_databases.h"

namespace stockimport::db::test_support {

const TestBackend& ProgramBackend() {
  static const TestBackend kBackend{"Sqlite", Dialect::kSqlite, [](const MakeTables& makeTables) {
                                      return std::make_unique<SqliteTestDatabase>(makeTables);
                                    }};
  return kBackend;
}

}  // namespace stockimport::db::test_support
