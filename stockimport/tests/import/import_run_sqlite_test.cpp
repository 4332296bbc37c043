// Import runs on the SQLCipher database alone: runs that end before the
// transaction, and a database another program holds locked.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/platform/utf8_path.h"
#include "stockimport/core/db/sqlite_connection.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/tests/import/clinic_fixture.h"
#include "stockimport/tests/import/recording_observer.h"

namespace stockimport {
namespace {

using test_support::RecordingObserver;

// Runs that end before the transaction leave the database and the earlier list alone.
class ImportRunEarlyEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(clinic_.Folder() / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary)
        << "earlier list\r\n";
  }
  ImportResult Run(const std::string& path, const std::string& sheet) {
    return RunImport(clinic_.Db(), clinic_.Folder(), path, sheet, observer_);
  }
  void ExpectNothingWritten() {
    EXPECT_EQ(clinic_.Count("hd"), 0);
    EXPECT_EQ(clinic_.Count("hdmx"), 0);
    EXPECT_EQ(clinic_.Count("kcmx"), 2);
  }
  ClinicFixture clinic_;
  RecordingObserver observer_;
};

TEST_F(ImportRunEarlyEnd, EmptyPathRewritesTheListWithItsTitleOnly) {
  ImportResult r = Run("", "Sheet1");
  EXPECT_EQ(r.outcome, ImportOutcome::kNoWorkbookPath);
  EXPECT_EQ(observer_.statuses, std::vector<std::string>{"正在导入......"});
  EXPECT_EQ(clinic_.ErrorListFile(), "以下是导入错误的信息！\r\n");
  EXPECT_TRUE(observer_.ended);
  ExpectNothingWritten();
}

TEST_F(ImportRunEarlyEnd, FailuresBeforeTheTransaction) {
  struct Case {
    std::string path, sheet;
    ImportOutcome outcome;
    std::string failureMentions;
  } cases[] = {
      {"/nonexistent/stock.xls", "Sheet1", ImportOutcome::kWorkbookNotOpened, ""},
      {IMPORT_TEST_DATA_DIR "/import_main.json", "Sheet1", ImportOutcome::kWorkbookNotOpened, ""},
      {ClinicFixture::Workbook("import_main.xls").string(), "Sheet2", ImportOutcome::kFailed, "Sheet2"},
      {ClinicFixture::Workbook("import_main.xls").string(), "Sheet1 ", ImportOutcome::kFailed, "Sheet1 "},
      {ClinicFixture::Workbook("import_main.xls").string(), "Other", ImportOutcome::kFailed, "数量"},
      {ClinicFixture::Workbook("import_header_only.xls").string(), "库存 ", ImportOutcome::kFailed, "生产日期"},
  };
  for (const Case& c : cases) {
    ImportResult r = Run(c.path, c.sheet);
    EXPECT_EQ(r.outcome, c.outcome) << c.path << " " << c.sheet;
    EXPECT_NE(r.failureText.find(c.failureMentions), std::string::npos) << r.failureText;
    EXPECT_EQ(clinic_.ErrorListFile(), "earlier list\r\n") << c.sheet;
    EXPECT_TRUE(observer_.ended);
  }
  ExpectNothingWritten();
}

TEST(ImportRunLocked, ADatabaseLockedByAnotherProgramFailsCleanly) {
  ClinicFixture clinic;
  auto file = clinic.Folder() / "database" / "Zuzorivu.dat";
  auto other = db::OpenSqliteDatabase(file, "tavimerlonbex");
  other->Begin();
  other->Execute("insert into hd(djh) values('OTHER')");
  auto mine = db::OpenSqliteDatabase(file, "tavimerlonbex", db::SqliteOptions{std::chrono::milliseconds(200)});
  RecordingObserver observer;
  ImportResult r =
      RunImport(*mine, clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(), "Sheet1", observer);
  EXPECT_EQ(r.outcome, ImportOutcome::kDatabaseInUse) << r.failureText;
  EXPECT_NE(r.failureText.find("locked"), std::string::npos) << r.failureText;
  other->Rollback();
  EXPECT_EQ(clinic.Count("hd"), 0);
  EXPECT_EQ(clinic.Count("hdmx"), 0);
  EXPECT_NE(clinic.ErrorListFile().find("导入失败："), std::string::npos);
}

}  // namespace
}  // namespace stockimport
