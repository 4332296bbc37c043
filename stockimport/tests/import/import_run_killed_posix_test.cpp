// A run whose process is killed (POSIX signals; built where they exist).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

// A process killed in the middle of a run leaves the database as it was.
TEST(ImportRunKilled, KilledMidRunLeavesTheDatabaseAsBefore) {
  ClinicFixture clinic;
  auto file = clinic.Folder() / "database" / "Zuzorivu.dat";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct DieOnSecondRow : ImportObserver {
      void StatusChanged(const std::string&) override {}
      void RunStarted() override {}
      void ProgressRangeSet(size_t) override {}
      void ProgressStepped() override {
        if (++steps == 2) raise(SIGKILL);
      }
      void RowsEnded() override {}
      bool ImportAgain(const ImportRecord&) override { return true; }
      bool BookDespiteDates(const std::vector<DateFinding>&) override { return true; }
      void RunEnded() override {}
      int steps = 0;
    } observer;
    auto db = db::OpenSqliteDatabase(file, "tavimerlonbex");
    RunImport(*db, clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(), "Sheet1", observer);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto reopened = db::OpenSqliteDatabase(file, "tavimerlonbex");
  EXPECT_EQ(reopened->Select("select count(*) from hdmx").At(0, 0).AsText(), "0");
  EXPECT_EQ(reopened->Select("select count(*) from kcmx").At(0, 0).AsText(), "2");
  EXPECT_EQ(reopened->Select("select cxj from product where Proid='1001'").At(0, 0).AsFloat(), 2.0);
}

}  // namespace
}  // namespace stockimport
