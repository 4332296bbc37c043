// A read-only database file (POSIX file modes and users; built where they
// exist).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/errors.h"
#include "stockimport/tests/db/test_support.h"

namespace stockimport::db {
namespace {

const char kKey[] = "tavimerlonbex";

// Root writes any file whatever its mode, so the check runs as "nobody" in a
// child process when the tests run as root.
TEST(SqliteConnectionPosix, ReadOnlyFileRefusesWrites) {
  test_support::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "clinic.dat";
  CreateSqliteDatabase(file, kKey)->Execute("CREATE TABLE t (k TEXT PRIMARY KEY)");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        int code = 1;
        try {
          auto db = OpenSqliteDatabase(file, kKey);
          code = 4;
          db->Select("select count(*) from t");  // reading still works
          code = 5;
          db->Execute("insert into t(k) values('a')");
        } catch (const DatabaseError&) {
          code = code == 5 ? 0 : 2;
        } catch (...) {
        }
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace stockimport::db
