// Two imports at once: two stockimport-cli processes started together on one
// clinic database whose hd and hdmx have no keys, so that nothing but the
// run's own lock keeps them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/process.h"
#include "common/testing/service_variable.h"
#include "stockimport/tests/import/clinic_fixture.h"
#include "stockimport/tools/cli/cli_command.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;

// The exit codes of two runs of `program` with `args`, in ascending order.
// They start while `db` holds the lock that a run takes first, and both wait
// for it (within their lock wait), so they contend for it when it is let go.
std::vector<int> RunTwoAtOnce(db::Connection& db, const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  db.Begin();
  db.LockTable("hd");
  int first = -1, second = -1;
  std::thread one([&] { first = common::test_support::RunProgram(argv); });
  std::thread other([&] { second = common::test_support::RunProgram(argv); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  db.Rollback();
  one.join();
  other.join();
  return {std::min(first, second), std::max(first, second)};
}

class ImportTwoAtOnce : public testing::TestWithParam<ClinicFixture::Backend> {};

// The run that gets the lock second finds its commit of the
// same worksheet in the history (and books nothing), or, told to book it
// again, draws the next document number.
TEST_P(ImportTwoAtOnce, NeverShareADocumentNumberNorBookOneWorkbookTwice) {
  ClinicFixture clinic(GetParam(), ForeignSchema(GetParam()));
  const fs::path program = clinic.Folder() / fs::path(STOCKIMPORT_CLI).filename();
  fs::copy_file(STOCKIMPORT_CLI, program);
  if (GetParam() == ClinicFixture::Backend::kPostgres) {
    // The program books into the database "Clinic" of the server its settings name.
    using common::test_support::ServiceVariable;
    if (ServiceVariable("CLINIC_TEST_PG_DATABASE") != "Clinic") GTEST_SKIP() << "the test database is not \"Clinic\"";
    fs::remove_all(clinic.Folder() / "database");
    std::ofstream(clinic.Folder() / "StockImport.ini", std::ios::binary)
        << "[Database]\r\nServerDriver=" << ServiceVariable("CLINIC_TEST_PG_DRIVER")
        << "\r\nServerHost=" << ServiceVariable("CLINIC_TEST_PG_HOST")
        << "\r\nServerPort=" << ServiceVariable("CLINIC_TEST_PG_PORT")
        << "\r\nServerUser=" << ServiceVariable("CLINIC_TEST_PG_USER")
        << "\r\nServerPassword=" << ServiceVariable("CLINIC_TEST_PG_PASSWORD") << "\r\n";
  }
  const std::string workbook = ClinicFixture::Workbook("import_main.xls").string();
  // The programs judge the dates by the real today; they stop nothing here.

  EXPECT_EQ(RunTwoAtOnce(clinic.Db(), program, {"--workbook", workbook, "--accept-dates"}),
            (std::vector<int>{kExitCommitted, kExitAlreadyImported}));
  EXPECT_EQ(clinic.Count("hd"), 1);
  EXPECT_EQ(clinic.Count("hdmx"), 4);

  EXPECT_EQ(RunTwoAtOnce(clinic.Db(), program, {"--workbook", workbook, "--accept-dates", "--again"}),
            (std::vector<int>{kExitCommitted, kExitCommitted}));
  EXPECT_EQ(clinic.Count("hd"), 3);
  EXPECT_EQ(clinic.Scalar("select count(distinct djh) from hd"), "3");
  EXPECT_EQ(clinic.Count("hdmx"), 12);
  EXPECT_EQ(clinic.Scalar("select count(distinct lsh) from hdmx"), "12");
  EXPECT_EQ(clinic.Scalar("select count(distinct djh) from hdmx"), "3");
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportTwoAtOnce, testing::Values(ProgramFixtureBackend()), [](const auto& info) {
  return info.param == ClinicFixture::Backend::kSqlite ? "SQLCipher" : "PostgreSQL";
});

}  // namespace
}  // namespace stockimport
