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
  auto file = clinic.folder() / "database" / "Zuzorivu.dat";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct DieOnSecondRow : ImportObserver {
      void statusChanged(const std::string&) override {}
      void runStarted() override {}
      void progressRangeSet(size_t) override {}
      void progressStepped() override {
        if (++steps == 2) raise(SIGKILL);
      }
      void runEnded() override {}
      int steps = 0;
    } observer;
    auto db = db::OpenSqliteDatabase(file, "tavimerlonbex");
    RunImport(*db, clinic.folder(), ClinicFixture::Workbook("import_main.xls").string(), "Sheet1", observer);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto reopened = db::OpenSqliteDatabase(file, "tavimerlonbex");
  EXPECT_EQ(reopened->select("select count(*) from hdmx").at(0, 0).asText(), "0");
  EXPECT_EQ(reopened->select("select count(*) from kcmx").at(0, 0).asText(), "2");
  EXPECT_EQ(reopened->select("select cxj from product where Proid='1001'").at(0, 0).asFloat(), 2.0);
}

}  // namespace
}  // namespace stockimport
