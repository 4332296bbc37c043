// Our BIFF8 reader against FreeXL: for every committed workbook, the same
// worksheets, the same used ranges, the same cells (date cells as far as
// FreeXL's date texts carry them: to the second, days below 1 as 1), and the
// same ReadText/ReadFloat/ReadDate results (values, or error messages) for
// every cell that both read alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "stockimport/core/errors.h"
#include "common/text/number_text.h"
#include "stockimport/core/workbook/cell_source.h"
#include "stockimport/core/workbook/freexl_workbook.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport::workbook {
namespace {

namespace fs = std::filesystem;

// Holds what FreeXL reads wrongly or not at all; biff8_reader_test checks it.
constexpr const char* kBeyondFreeXl = "beyond_freexl.xls";

std::vector<fs::path> CommittedWorkbooks() {
  std::vector<fs::path> files;
  for (const char* folder : {WORKBOOK_FIXTURES_DIR, IMPORT_DATA_DIR, READER_DATA_DIR})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".xls" && entry.path().filename() != kBeyondFreeXl) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

const char* KindName(CellKind kind) {
  switch (kind) {
    case CellKind::kBlank:
      return "blank";
    case CellKind::kNumber:
      return "number";
    case CellKind::kDate:
      return "date";
    case CellKind::kDateTime:
      return "datetime";
    case CellKind::kTime:
      return "time";
    case CellKind::kText:
      return "text";
    case CellKind::kError:
      return "error";
  }
  return "?";
}

std::string Describe(const CellValue& cell) {
  return std::string(KindName(cell.kind)) + " " + common::ShortestDecimalText(cell.number) + " \"" + cell.text + "\"";
}

bool IsDate(CellKind kind) { return kind == CellKind::kDate || kind == CellKind::kDateTime || kind == CellKind::kTime; }

// Our cell as FreeXL's date texts carry it: a date cell as its day, a
// date-time cell to the second within its day, a time cell as its time of
// day; day counts below 1 are raised to 1, in the 1904 date system too (whose
// day 0 is our 1462).
std::vector<CellValue> AsFreeXlSeesIt(CellValue cell) {
  if (!IsDate(cell.kind) || !(cell.number < 2958466)) return {cell};
  double whole = std::floor(cell.number);
  double seconds = std::min(std::round((cell.number - whole) * 86400), 86399.0);
  if (cell.kind == CellKind::kTime) {
    cell.number = seconds / 86400;
    return {cell};
  }
  if (cell.kind == CellKind::kDate) seconds = 0;
  CellValue in1900 = cell;
  in1900.number = std::max(whole, 1.0) + seconds / 86400;
  CellValue in1904 = cell;
  in1904.number = (whole == 1462 ? 1463 : whole) + seconds / 86400;
  return {in1900, in1904};
}

bool Same(const CellValue& a, const CellValue& b) {
  return a.kind == b.kind && a.text == b.text &&
         (std::fabs(a.number - b.number) < 1e-9 || (std::isnan(a.number) && std::isnan(b.number)));
}

// A read's outcome as comparable text: its value or its error message.
template <typename Read>
std::string Outcome(Read read) {
  try {
    return "value " + read();
  } catch (const Error& e) {
    return std::string("error ") + e.what();
  }
}

std::string Text(double value) { return std::to_string(value) + " " + common::ShortestDecimalText(value); }
std::string Text(std::optional<double> value) { return value ? Text(*value) : "none"; }

class ReaderDifferential : public testing::TestWithParam<fs::path> {};

TEST_P(ReaderDifferential, SameSheetsRowsAndCellsAsFreeXl) {
  auto ours = OpenCellSource(GetParam());
  auto freexl = OpenWithFreeXl(GetParam());
  ASSERT_EQ(ours->SheetNames(), freexl->SheetNames());
  for (size_t index = 0; index < ours->SheetNames().size(); ++index) {
    SCOPED_TRACE(ours->SheetNames()[index]);
    UsedRange range = ours->GetUsedRange(index);
    UsedRange freexlRange = freexl->GetUsedRange(index);
    ASSERT_EQ(range.firstRow, freexlRange.firstRow);
    ASSERT_EQ(range.endRow, freexlRange.endRow);
    ASSERT_EQ(range.columns, freexlRange.columns);
    Sheet ourSheet(ours, index);
    Sheet freexlSheet(freexl, index);
    ASSERT_EQ(ourSheet.RowCount(), freexlSheet.RowCount());
    int mismatches = 0;
    for (size_t row = range.firstRow; row < range.endRow && mismatches < 10; ++row) {
      for (size_t column = 0; column < range.columns; ++column) {
        CellValue a = ours->CellAt(index, row, column);
        CellValue b = freexl->CellAt(index, row, column);
        std::vector<CellValue> seen = AsFreeXlSeesIt(a);
        if (std::none_of(seen.begin(), seen.end(), [&](const CellValue& v) { return Same(v, b); })) {
          if (++mismatches <= 10)
            ADD_FAILURE() << "cell " << row << "," << column << ": ours " << Describe(a) << ", FreeXL " << Describe(b);
          continue;
        }
        // The reads of the sheet's data rows, where both hold the same value.
        if (row == range.firstRow || !Same(a, b)) continue;
        size_t dataRow = row - range.firstRow - 1;
        auto text = [&](const Sheet& s) { return Outcome([&] { return s.ReadText(dataRow, column); }); };
        auto number = [&](const Sheet& s) { return Outcome([&] { return Text(s.ReadFloat(dataRow, column)); }); };
        auto date = [&](const Sheet& s) { return Outcome([&] { return Text(s.ReadDate(dataRow, column)); }); };
        EXPECT_EQ(text(ourSheet), text(freexlSheet)) << "row " << row << " column " << column;
        EXPECT_EQ(number(ourSheet), number(freexlSheet)) << "row " << row << " column " << column;
        EXPECT_EQ(date(ourSheet), date(freexlSheet)) << "row " << row << " column " << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CommittedWorkbooks, ReaderDifferential, testing::ValuesIn(CommittedWorkbooks()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace stockimport::workbook
