// Fuzz target "xlsx": the .xlsx reader alone (ReadXlsxWorkbook), every
// worksheet's used range and cells read. An input that starts like a zip
// container is the package itself (its zip layer fuzzed with the rest). Any
// other input is the parts of a one-sheet workbook, separated by NUL bytes:
// the content of the sheet's <sheetData>, the <si> elements of the shared
// strings, the content of <styleSheet>, the attributes of <workbookPr>; they
// are packed with sizes and CRCs as they should be, so the mutations reach
// the SpreadsheetML reader instead of stopping at the zip's checks. The
// reader's own refusals (FileFormatError; WorkbookOpenError for a damaged
// worksheet, when its used range is asked for and it is opened;
// ConversionError for a cell) are answers; anything else that escapes, and
// every crash, is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/xlsx_workbook.h"
#include "stockimport/tests/workbook/zip_writer.h"

namespace {

namespace workbook = stockimport::workbook;

constexpr std::string_view kZipSignature("PK\x03\x04", 4);
// A few bytes may declare a used range of millions of blank cells; past this
// many reads the rest are blanks like those already read.
constexpr std::size_t kMaxCellReads = std::size_t{1} << 16;
// Room enough for any input of the fuzzer, well below the programs' limits,
// so that a small zip bomb is refused quickly rather than inflated.
constexpr workbook::XlsxLimits kLimits{std::uint64_t{16} << 20, std::uint64_t{64} << 20};

// The package of the parts in `input` (see above).
std::string PackParts(std::string_view input) {
  std::string fields[4];
  for (std::string& field : fields) {
    const std::size_t end = input.find('\0');
    field = std::string(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  workbook::test_support::SimpleBook book;
  book.sheets = {{"Sheet1", fields[0]}};
  book.sharedStrings = fields[1];
  book.styles = fields[2];
  book.workbookPr = fields[3];
  std::vector<workbook::test_support::ZipPart> parts = workbook::test_support::SimpleBookParts(book);
  for (workbook::test_support::ZipPart& part : parts) part.deflate = false;
  return workbook::test_support::WriteZip(parts);
}

void ReadEverySheet(const workbook::CellSource& source) {
  std::size_t reads = 0;
  const std::size_t sheets = source.SheetNames().size();
  for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
    workbook::UsedRange range;
    try {
      range = source.GetUsedRange(sheet);
    } catch (const stockimport::WorkbookOpenError&) {
      continue;
    } catch (const stockimport::WorkbookLayoutError&) {
      continue;
    }
    // The worksheet is open, read whole: its cells throw no WorkbookOpenError.
    for (std::size_t row = range.firstRow; row < range.endRow; ++row) {
      for (std::size_t column = 0; column < range.columns; ++column) {
        if (++reads > kMaxCellReads) return;
        try {
          source.CellAt(sheet, row, column);
        } catch (const stockimport::ConversionError&) {
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string file = input.starts_with(kZipSignature) ? std::string(input) : PackParts(input);
  try {
    ReadEverySheet(*workbook::ReadXlsxWorkbook(std::move(file), "fuzz.xlsx", kLimits));
  } catch (const workbook::FileFormatError&) {
  }
  return 0;
}
