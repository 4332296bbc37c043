// The clinic tables on SQLite alone: what its query planner makes of them.
#include <gtest/gtest.h>

#include "stockimport/core/db/clinic_schema.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

using test_support::TempFolder;

// Each new stock row draws its key with "LIKE 'prefix%'": it must be answered
// from the key's index, not by reading the whole table.
TEST(ClinicTablesOnSqlite, CodePrefixQueriesUseTheKeyIndex) {
  TempFolder folder;
  auto db = CreateSqliteDatabase(folder.Path() / "clinic.dat", "key");
  CreateClinicTables(*db, Dialect::kSqlite);
  for (const char* sql : {"EXPLAIN QUERY PLAN select Max(pkcode) From kcmx where pkcode Like '250303%'",
                          "EXPLAIN QUERY PLAN select Max(djh) From hd where djh Like 'JH250303%'"}) {
    Result plan = db->Select(sql);
    std::string detail;
    for (size_t i = 0; i < plan.RowCount(); ++i) detail += plan.At(i, "detail").AsText() + "\n";
    EXPECT_NE(detail.find("USING"), std::string::npos) << sql << "\n" << detail;
    EXPECT_EQ(detail.find("SCAN TABLE"), std::string::npos) << sql << "\n" << detail;
  }
}

}  // namespace
}  // namespace stockimport::db
