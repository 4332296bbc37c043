// A run's own files when someone has planted links at their temporary names
// (POSIX symbolic links; made here without privileges).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/platform/utf8_path.h"
#include "common/testing/temp_folder.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/core/workbook/workbook.h"
#include "stockimport/tests/import/clinic_fixture.h"
#include "stockimport/tests/import/recording_observer.h"

namespace stockimport {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Links at the temporary names of the error list, the rejected rows and the
// history, to files outside the folder (there or not yet): the run saves all
// three as always and never writes through a link; the files outside stay
// as they were, and none is made.
TEST(ImportRunLinks, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
  const char* kTemporaryNames[] = {"未导入库存信息.txt.tmp", "未导入库存信息.xlsx.tmp", "StockImport.history.tmp"};
  struct Case {
    const char* name;
    bool targetExists;
  } cases[] = {{"links to files outside", true}, {"dangling links", false}};
  ClinicFixture clinic;
  common::test_support::TempFolder outside("planted-targets");
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : kTemporaryNames) {
      const fs::path target = outside.Path() / (std::to_string(run) + name);
      if (c.targetExists) std::ofstream(target, std::ios::binary) << "not yours";
      fs::create_symlink(target, clinic.Folder() / common::PathFromUtf8(name));
    }
    test_support::RecordingObserver observer;
    observer.importAgain = true;  // the same worksheet each time
    ImportResult r = RunImport(clinic.Db(), clinic.Folder(), ClinicFixture::Workbook("import_main.xls").string(),
                               "Sheet1", observer);
    ASSERT_EQ(r.outcome, ImportOutcome::kCommitted) << r.failureText;
    EXPECT_EQ(r.errorListNotSaved, "");
    EXPECT_EQ(r.rejectedRowsNotSaved, "");
    EXPECT_TRUE(r.historyNotes.empty()) << r.historyNotes.front();

    EXPECT_NE(clinic.ErrorListFile().find("9999"), std::string::npos) << clinic.ErrorListFile();
    workbook::Sheet rows =
        workbook::Workbook::Open(clinic.Folder() / common::PathFromUtf8("未导入库存信息.xlsx")).GetSheet("Sheet1");
    EXPECT_EQ(rows.RowCount(), 1u);
    const std::string history = FileText(clinic.Folder() / "StockImport.history");
    EXPECT_NE(history.find("\t" + r.state.documentNumber + "\tSheet1\n"), std::string::npos) << history;
    for (const char* name : kTemporaryNames) {
      SCOPED_TRACE(name);
      const fs::path target = outside.Path() / (std::to_string(run) + name);
      EXPECT_EQ(FileText(target), c.targetExists ? "not yours" : "<missing>");
      EXPECT_FALSE(fs::exists(fs::symlink_status(clinic.Folder() / common::PathFromUtf8(name))));
    }
    ++run;
  }
}

}  // namespace
}  // namespace stockimport
