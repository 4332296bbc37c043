// Our BIFF reader on Excel 95 (BIFF5) workbooks: every cell record, date
// formats, 8-bit texts in the workbook's code page, and the damaged shapes that
// must refuse the workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;

fs::path Excel95(const char* name) { return fs::path(READER_DATA_DIR) / "excel95" / name; }

TEST(Biff5Reader, ReadsEveryCellRecord) {
  Workbook book = Workbook::Open(Excel95("variety.xls"));
  Sheet sheet = book.GetSheet("Cells");
  size_t name = sheet.Column("名称");
  size_t value = sheet.Column("值");
  size_t other = sheet.Column("其他");
  std::map<std::string, size_t> rows;
  for (size_t row = 0; row < sheet.RowCount(); ++row) rows[sheet.ReadText(row, name)] = row;
  auto text = [&](const char* c) { return sheet.ReadText(rows.at(c), value); };
  auto number = [&](const char* c) { return sheet.ReadFloat(rows.at(c), value); };

  EXPECT_EQ(text("label gbk"), "阿莫西林胶囊");
  EXPECT_EQ(text("rstring"), "维生素C片");
  EXPECT_EQ(number("rk integer"), 1001);
  EXPECT_EQ(number("rk hundredths"), 7.77);  // exactly the double nearest 7.77
  EXPECT_EQ(number("number"), 1234.5678);
  EXPECT_EQ(number("mulrk"), 12.5);
  EXPECT_EQ(sheet.ReadFloat(rows.at("mulrk"), other), 3);
  EXPECT_EQ(number("formula number"), 42.25);
  EXPECT_EQ(text("formula text"), "批号B1");
  EXPECT_EQ(number("formula boolean"), 1);
  EXPECT_EQ(text("error"), "");
  EXPECT_FALSE(sheet.ReadDate(rows.at("error"), value).has_value());
  EXPECT_EQ(number("boolean"), 1);
  EXPECT_EQ(number("negative"), -3);
  EXPECT_EQ(text("blank"), "");

  // Date formats: built in, of the workbook's own (a GBK text), a quoted d.
  EXPECT_EQ(text("date built in"), "2026-05-01");
  EXPECT_EQ(*sheet.ReadDate(rows.at("date built in"), value), common::ToDayDateTime({2026, 5, 1}));
  EXPECT_EQ(text("date of its own"), "2027-01-31");
  EXPECT_EQ(text("datetime"), "2026-05-01 10:30:00");
  EXPECT_EQ(text("quoted d"), "0.5");
  EXPECT_EQ(text("zero date"), "1899-12-30");

  // A worksheet whose name is Chinese, 8-bit in the code page.
  Sheet stock = book.GetSheet("库存");
  EXPECT_EQ(stock.ReadText(0, stock.Column("药品编码")), "C1");
}

TEST(Biff5Reader, ReadsOtherCodePagesThroughTheSystem) {
  Sheet sheet = Workbook::Open(Excel95("cp1251.xls")).GetSheet("Лист1");
  EXPECT_EQ(sheet.Column("Аспирин"), 0u);
}

// Excel writes CODEPAGE before the sheet names; one that comes after them and
// after a number format still governs their texts, as it governs every text
// of the workbook.
TEST(Biff5Reader, TheCodePageGovernsTheTextsBeforeIt) {
  Sheet sheet = Workbook::Open(Excel95("codepage_after_sheets.xls")).GetSheet("库存");
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("药品编码")), "阿莫西林");
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("有效期至")), "2027-01-31");
}

// Each of these refuses the whole workbook: opening it or choosing its
// worksheet throws WorkbookOpenError saying it is damaged or unsupported.
TEST(Biff5Reader, DamagedShapesRefuseTheWorkbook) {
  struct Case {
    fs::path file;
    const char* detail;  // the reason names this
  } cases[] = {
      {fs::path(IMPORT_DATA_DIR) / "import_main_excel95_label_past_end.xls", "string longer than its record"},
      {fs::path(IMPORT_DATA_DIR) / "import_main_excel95_label_65535.xls", "string longer than its record"},
      {Excel95("sheet_offset_twice.xls"), "sheet offset used twice"},
      {Excel95("sheet_offset_in_globals.xls"), "sheet offset inside the workbook globals"},
      {Excel95("bad_gbk.xls"), "no text of the workbook's code page 936"},
      {Excel95("cp_unknown.xls"), "code page 54321 cannot be read on this system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    try {
      Workbook::Open(c.file).GetSheet("Sheet1");
      ADD_FAILURE() << "read";
    } catch (const WorkbookOpenError& e) {
      EXPECT_EQ(e.Reason().rfind("文件已损坏或格式不受支持（", 0), 0u) << e.Reason();
      EXPECT_NE(e.Reason().find(c.detail), std::string::npos) << e.Reason();
    }
  }
}

}  // namespace
}  // namespace stockimport::workbook
