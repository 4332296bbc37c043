// The same workbook as .xls and as .xlsx imports alike: the same outcome and
// counts, the same error list byte for byte, the same rows and totals in the
// clinic tables, on SQLCipher and PostgreSQL; so does its Excel 95 twin. A
// damaged .xlsx or Excel 95 workbook books nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/platform/utf8_path.h"
#include "stockimport/core/import/import_run.h"
#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {
namespace {

class SilentObserver : public ImportObserver {
 public:
  void StatusChanged(const std::string&) override {}
  void RunStarted() override {}
  void ProgressRangeSet(size_t) override {}
  void ProgressStepped() override {}
  void RowsEnded() override {}
  bool ImportAgain(const ImportRecord&) override { return true; }
  bool BookDespiteDates(const std::vector<DateFinding>&) override { return true; }
  void RunEnded() override {}
};

// Everything a run leaves behind, as comparable text.
std::string RunAndDescribe(ClinicFixture::Backend backend, const std::filesystem::path& workbook,
                           const std::string& sheet) {
  ClinicFixture clinic(backend);
  SilentObserver observer;
  ImportResult r = RunImport(clinic.Db(), clinic.Folder(), common::PathToUtf8(workbook), sheet, observer);
  std::ostringstream out;
  out << "outcome " << static_cast<int>(r.outcome) << "\nposted " << r.state.PostedCount << " errors "
      << r.state.ErrorCount << " empty " << r.state.EmptyCount << " total " << r.state.DocumentTotal
      << "\nerror list:\n"
      << clinic.ErrorListFile() << "\n";
  for (const char* sql : {"select count(*) from hd", "select count(*) from hdmx", "select count(*) from kcmx",
                          "select sum(kc) from kcmx", "select sum(sl) from hdmx", "select sum(je) from hdmx",
                          "select min(yxq) from kcmx", "select max(yxq) from kcmx", "select min(scrq) from kcmx",
                          "select max(ph) from kcmx", "select count(distinct pkcode) from kcmx"})
    out << sql << ": " << clinic.Scalar(sql) << "\n";
  return out.str();
}

class ImportFormats : public testing::TestWithParam<ClinicFixture::Backend> {};

TEST_P(ImportFormats, XlsAndXlsxTwinsImportAlike) {
  struct Case {
    const char* workbook;
    const char* sheet;
  } cases[] = {
      {"import_main", "Sheet1"},         {"import_main", "Other"},      {"import_dates", "Sheet1"},
      {"import_failing_rows", "Sheet1"}, {"import_bad_date", "Sheet1"}, {"import_header_row2", "Sheet1"},
      {"import_header_only", "库存 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.workbook) + " " + c.sheet);
    std::string xls = RunAndDescribe(GetParam(), ClinicFixture::Workbook(std::string(c.workbook) + ".xls"), c.sheet);
    std::string xlsx = RunAndDescribe(GetParam(), ClinicFixture::Workbook(std::string(c.workbook) + ".xlsx"), c.sheet);
    EXPECT_EQ(xlsx, xls);
  }
}

// A worksheet whose deflated bytes are damaged is found when the run reads
// it: the workbook cannot be opened, nothing is booked, the list is left alone.
TEST_P(ImportFormats, ADamagedXlsxWorksheetBooksNothing) {
  ClinicFixture clinic(GetParam());
  std::ifstream in(ClinicFixture::Workbook("import_main.xlsx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  size_t sheet = bytes.find("xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, std::string::npos);
  bytes[sheet + 24 + 80] ^= 0x5A;  // inside the worksheet's deflated data
  std::filesystem::path damaged = clinic.Folder() / "damaged.xlsx";
  std::ofstream(damaged, std::ios::binary) << bytes;
  std::ofstream(clinic.Folder() / common::PathFromUtf8("未导入库存信息.txt"), std::ios::binary) << "earlier list\r\n";
  SilentObserver observer;
  ImportResult r = RunImport(clinic.Db(), clinic.Folder(), common::PathToUtf8(damaged), "Sheet1", observer);
  EXPECT_EQ(r.outcome, ImportOutcome::kWorkbookNotOpened);
  EXPECT_NE(r.failureText.find("文件已损坏"), std::string::npos) << r.failureText;
  // The reason alone, as for a workbook that fails when it is opened.
  EXPECT_EQ(r.failureText.find("damaged.xlsx"), std::string::npos) << r.failureText;
  EXPECT_EQ(clinic.ErrorListFile(), "earlier list\r\n");
  EXPECT_EQ(clinic.Count("hd"), 0);
  EXPECT_EQ(clinic.Count("hdmx"), 0);
  EXPECT_EQ(clinic.Count("kcmx"), 2);
}

// Excel 95 (BIFF5, texts in GBK): the twin of import_main books what the .xlsx
// books, prices and dates exactly; its damaged shapes (a LABEL that claims
// more characters than its record and the stream hold) are refused whole.
TEST_P(ImportFormats, Excel95WorkbooksBookExactlyOrNothing) {
  const std::string expected = RunAndDescribe(GetParam(), ClinicFixture::Workbook("import_main.xlsx"), "Sheet1");
  struct Case {
    const char* workbook;
    bool damaged;
  } cases[] = {
      {"import_main_excel95.xls", false},
      {"import_main_excel95_label_past_end.xls", true},
      {"import_main_excel95_label_65535.xls", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workbook);
    if (!c.damaged) {
      EXPECT_EQ(RunAndDescribe(GetParam(), ClinicFixture::Workbook(c.workbook), "Sheet1"), expected);
      continue;
    }
    ClinicFixture clinic(GetParam());
    const std::string prices = clinic.Scalar("select sum(jhj) + sum(cxj) from product");
    SilentObserver observer;
    ImportResult r = RunImport(clinic.Db(), clinic.Folder(), common::PathToUtf8(ClinicFixture::Workbook(c.workbook)),
                               "Sheet1", observer);
    EXPECT_EQ(r.outcome, ImportOutcome::kWorkbookNotOpened);
    EXPECT_NE(r.failureText.find("文件已损坏"), std::string::npos) << r.failureText;
    EXPECT_EQ(clinic.Count("hd"), 0);
    EXPECT_EQ(clinic.Count("hdmx"), 0);
    EXPECT_EQ(clinic.Count("kcmx"), 2);
    EXPECT_EQ(clinic.Scalar("select sum(jhj) + sum(cxj) from product"), prices);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportFormats, testing::Values(ProgramFixtureBackend()), [](const auto& info) {
  return info.param == ClinicFixture::Backend::kSqlite ? "SQLCipher" : "PostgreSQL";
});

}  // namespace
}  // namespace stockimport
