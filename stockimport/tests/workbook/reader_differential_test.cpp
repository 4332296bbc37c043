// Our BIFF8 reader against FreeXL: for every committed workbook, the same
// worksheets, the same row and column counts, the same cells, and the same
// readText/readFloat/readDate results (values, or error messages) cell by cell.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/cell_text.h"
#include "stockimport/core/workbook/freexl_workbook.h"
#include "stockimport/core/workbook/open_workbook.h"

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
    case CellKind::kEmpty:
      return "empty";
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
  }
  return "?";
}

std::string Describe(const CellValue& cell) {
  return std::string(KindName(cell.kind)) + " " + std::to_string(cell.number) + " \"" + cell.text + "\"";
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

std::string Text(double value) { return std::to_string(value) + " " + NumberText(value); }
std::string Text(std::optional<double> value) { return value ? Text(*value) : "none"; }

class ReaderDifferential : public testing::TestWithParam<fs::path> {};

TEST_P(ReaderDifferential, SameSheetsRowsAndCellsAsFreeXl) {
  auto ours = OpenWorkbookFile(GetParam());
  auto freexl = OpenWithFreeXl(GetParam());
  ASSERT_EQ(ours->SheetNames(), freexl->SheetNames());
  for (const std::string& name : ours->SheetNames()) {
    SCOPED_TRACE(name);
    auto our_grid = ours->Grid(name);
    auto freexl_grid = freexl->Grid(name);
    ASSERT_EQ(our_grid->rows(), freexl_grid->rows());
    ASSERT_EQ(our_grid->columns(), freexl_grid->columns());
    int mismatches = 0;
    for (size_t row = 0; row < our_grid->rows() && mismatches < 10; ++row) {
      for (size_t column = 0; column < our_grid->columns(); ++column) {
        CellValue a = our_grid->At(row, column);
        CellValue b = freexl_grid->At(row, column);
        bool same = a.kind == b.kind && a.text == b.text &&
                    (a.number == b.number || (std::isnan(a.number) && std::isnan(b.number)));
        if (!same && ++mismatches <= 10)
          ADD_FAILURE() << "cell " << row << "," << column << ": ours " << Describe(a) << ", FreeXL " << Describe(b);
      }
    }

    auto our_sheet = ours->sheet(name);
    auto freexl_sheet = freexl->sheet(name);
    ASSERT_EQ(our_sheet->rowCount(), freexl_sheet->rowCount());
    for (size_t row = 0; row < our_sheet->rowCount() && mismatches < 10; ++row) {
      for (size_t column = 0; column < our_grid->columns(); ++column) {
        auto text = [&](const Sheet& s) { return Outcome([&] { return s.readText(row, column); }); };
        auto number = [&](const Sheet& s) { return Outcome([&] { return Text(s.readFloat(row, column)); }); };
        auto date = [&](const Sheet& s) { return Outcome([&] { return Text(s.readDate(row, column)); }); };
        EXPECT_EQ(text(*our_sheet), text(*freexl_sheet)) << "row " << row << " column " << column;
        EXPECT_EQ(number(*our_sheet), number(*freexl_sheet)) << "row " << row << " column " << column;
        EXPECT_EQ(date(*our_sheet), date(*freexl_sheet)) << "row " << row << " column " << column;
        if (text(*our_sheet) != text(*freexl_sheet)) ++mismatches;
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
