// Memory that follows the file. The shapes that once made the .xls reader's
// memory or time grow far beyond the file's size (write_limit_xls.mjs) are
// refused or read within a small multiple of the file's size; only the
// worksheet asked for is read. Memory is measured by counting what operator
// new hands out (allocation_meter.h), never by timing: the times and the
// figures on large files are bench/stockimport/memory.sh's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/workbook.h"
#include "stockimport/tests/workbook/allocation_meter.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;
using test_support::AllocationMeter;

// What a reader may hold: a small multiple of the file's size, plus a fixed
// allowance (tables of fixed size: format kinds, row starts).
constexpr size_t kBytesPerFileByte = 8;
constexpr size_t kAllowance = size_t{1} << 20;

fs::path Limits(const char* name) { return fs::path(READER_DATA_DIR) / "limits" / name; }

size_t Bound(const fs::path& file) { return kBytesPerFileByte * fs::file_size(file) + kAllowance; }

// Hundreds of sheet names all pointing at one worksheet of MULRK cells.
TEST(WorkbookLimits, SheetsSharingOneOffsetAreRefused) {
  fs::path file = Limits("many_sheets_one_offset.xls");
  AllocationMeter meter;
  try {
    Workbook::Open(file).GetSheet("S0");
    ADD_FAILURE() << "read";
  } catch (const WorkbookOpenError& e) {
    EXPECT_NE(e.Reason().find("sheet offset used twice"), std::string::npos) << e.Reason();
  }
  EXPECT_LT(meter.PeakBytes(), Bound(file));
}

// Thousands of XF records over long FORMAT records: each format classified
// once, the date format of the last still found.
TEST(WorkbookLimits, ManyFormatsAndXfsAreReadWithinBounds) {
  fs::path file = Limits("many_xf_long_formats.xls");
  AllocationMeter meter;
  Sheet sheet = Workbook::Open(file).GetSheet("Sheet1");
  EXPECT_EQ(sheet.ReadText(0, sheet.Column("date")), "2026-05-01");
  EXPECT_LT(meter.PeakBytes(), Bound(file));
}

// Only the worksheet asked for is read: a damaged second worksheet spoils
// nothing until it is asked for.
TEST(WorkbookLimits, OnlyTheWorksheetAskedForIsRead) {
  Workbook book = Workbook::Open(fs::path(READER_DATA_DIR) / "excel95" / "second_sheet_damaged.xls");
  EXPECT_EQ(book.GetSheet("Sheet1").Column("A"), 0u);
  EXPECT_THROW(book.GetSheet("Sheet2"), WorkbookOpenError);
}

// The committed workbooks of every format, read whole, within the bound.
TEST(WorkbookLimits, CommittedWorkbooksAreReadWithinBounds) {
  struct Case {
    fs::path file;
    const char* sheet;
  } cases[] = {
      {fs::path(READER_DATA_DIR) / "variety.xls", "Variety"},
      {fs::path(READER_DATA_DIR) / "labels.xls", "Labels"},
      {fs::path(READER_DATA_DIR) / "labels_libreoffice.xlsx", "Labels"},
      {fs::path(READER_DATA_DIR) / "excel95" / "variety.xls", "Cells"},
      {fs::path(IMPORT_DATA_DIR) / "import_main.xlsx", "Sheet1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    AllocationMeter meter;
    Sheet sheet = Workbook::Open(c.file).GetSheet(c.sheet);
    for (size_t row = 0; row < sheet.RowCount(); ++row) sheet.ReadText(row, 0);
    EXPECT_LT(meter.PeakBytes(), Bound(c.file));
  }
}

}  // namespace
}  // namespace stockimport::workbook
