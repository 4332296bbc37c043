// Fuzz target "workbook": a workbook file as the import run reads it. The
// bytes are written to a file and opened with Workbook::Open (the format is
// told by the first bytes: .xlsx, or a compound file holding BIFF8 or BIFF5),
// the worksheet "Sheet1" is chosen with the import's six column names, and
// every data cell is read with ReadText, ReadFloat and ReadDate, as the
// import reads its columns. The import's own errors (cannot be opened, no
// such sheet or column, a cell of the wrong kind) are answers, "cannot be
// opened" only until GetSheet has returned; anything else that escapes, and
// every crash, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_folder.h"
#include "common/text/ascii.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/workbook.h"

namespace {

namespace workbook = stockimport::workbook;

constexpr std::string_view kSheetName = "Sheet1";
const std::vector<std::string> kImportColumns{"药品编码", "数量", "有效期至", "批号", "进价", "生产日期"};
// A few bytes may declare a used range of millions of blank cells; past this
// many reads the rest are blanks like those already read.
constexpr std::size_t kMaxCellReads = std::size_t{1} << 16;

// One read of a cell; a cell that cannot be read as asked is an answer.
template <typename Reading>
void Read(Reading reading) {
  try {
    reading();
  } catch (const stockimport::ConversionError&) {
  }
}

void ReadCells(const workbook::Sheet& sheet, std::size_t columns) {
  for (const std::string& name : kImportColumns) {
    try {
      sheet.Column(name);
    } catch (const stockimport::WorkbookLayoutError&) {
    }
  }
  std::size_t reads = 0;
  for (std::size_t row = 0; row < sheet.RowCount(); ++row) {
    sheet.ExcelRow(row);
    for (std::size_t column = 0; column < columns; ++column) {
      if (++reads > kMaxCellReads) return;
      Read([&] { sheet.ReadText(row, column); });
      Read([&] { sheet.ReadFloat(row, column); });
      Read([&] { sheet.ReadDate(row, column); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const common::test_support::TempFolder kFolder("clinic-fuzz-workbook");
  const std::filesystem::path file = kFolder.Path() / "workbook";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Workbook::Open is a Workbook over OpenCellSource; the source also tells
  // how many columns the chosen sheet has.
  std::shared_ptr<const workbook::CellSource> source;
  std::optional<workbook::Sheet> sheet;
  try {
    source = workbook::OpenCellSource(file);
    sheet.emplace(workbook::Workbook(source).GetSheet(kSheetName, kImportColumns));
  } catch (const stockimport::WorkbookOpenError&) {
    return 0;
  } catch (const stockimport::WorkbookLayoutError&) {
    return 0;
  }
  // GetSheet has read the worksheet whole: a WorkbookOpenError from here on
  // escapes and is a finding.
  const std::vector<std::string> names = source->SheetNames();
  const auto chosen = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return common::EqualsIgnoringAsciiCase(name, kSheetName);
  });
  ReadCells(*sheet, source->GetUsedRange(static_cast<std::size_t>(chosen - names.begin())).columns);
  return 0;
}
