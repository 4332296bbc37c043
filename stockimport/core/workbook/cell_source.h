// Where a Workbook's cells come from: the one interface every reader implements
// (our BIFF reader of Excel 97-2003 and Excel 95 workbooks, our .xlsx reader).
// Everything the import makes of the cells (header lookup, text, numbers,
// dates) lives above it, in Workbook and Sheet, so all readers read alike.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stockimport/core/workbook/cell_value.h"

namespace stockimport::workbook {

// The used range of a worksheet as the workbook records it: rows
// [firstRow, endRow) and columns [0, columns). An empty sheet has
// firstRow == endRow.
struct UsedRange {
  size_t firstRow = 0;
  size_t endRow = 0;
  size_t columns = 0;
};

class CellSource {
 public:
  virtual ~CellSource() = default;
  // The names of the worksheets, in workbook order.
  virtual std::vector<std::string> SheetNames() const = 0;
  // The used range of worksheet `sheet` (an index into SheetNames()). The
  // first call opens the worksheet: a reader that reads each worksheet on
  // first use reads and checks it whole here, and throws WorkbookOpenError
  // when it is damaged; WorkbookLayoutError when it cannot be read. Once it
  // has returned, no read of the worksheet's cells throws WorkbookOpenError.
  virtual UsedRange GetUsedRange(size_t sheet) const = 0;
  // The cell at (`row`, `column`) of worksheet `sheet`, counted from 0 = A1;
  // blank where the worksheet holds nothing. May throw ConversionError when
  // the cell cannot be read; asked before GetUsedRange, it opens the worksheet
  // (and throws) as GetUsedRange does.
  virtual CellValue CellAt(size_t sheet, size_t row, size_t column) const = 0;
};

// The cells of the workbook at `path`, read as Workbook::Open reads them; the
// format is told by the first bytes: a zip container with our .xlsx reader,
// a compound file's BIFF8 (Excel 97-2003) or BIFF5 (Excel 5/95) workbook with
// our BIFF reader. Throws WorkbookOpenError when the file is
// missing, unreadable, no workbook, password-protected or damaged.
std::shared_ptr<const CellSource> OpenCellSource(const std::filesystem::path& path);

}  // namespace stockimport::workbook
