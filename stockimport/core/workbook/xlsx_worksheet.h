// A worksheet part of an .xlsx package, streamed into its cells and read
// whole: every cell of <sheetData> is checked (its reference, type, style and
// value), the part's XML to its end and its CRC, before any cell is handed
// out. A cell's value: a number whose style's format is a date or time format
// is a date cell (+1462 days in a 1904 workbook); t="d" cells are ISO 8601
// dates, kept as written; booleans are numbers 0 and 1, errors error cells,
// formulas their cached value; an empty or missing <v> is a blank cell, and
// so is an inline string cell without <is>. The used range is that of the
// <c> elements present (<dimension> is not trusted); of a cell written twice
// the last value counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/cell_source.h"
#include "stockimport/core/workbook/cell_value.h"
#include "stockimport/core/workbook/text_table.h"
#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

// One stored cell of a worksheet, in 16 bytes: a number or day count, or a
// text (a shared string, or one of the sheet's own texts) by its index.
struct StoredCell {
  union {
    double number = 0;
    uint32_t text;
  };
  uint32_t row = 0;
  uint16_t column = 0;
  CellKind kind = CellKind::kBlank;
  bool sharedText = false;
};

// The cells of a worksheet that has been read.
struct WorksheetCells {
  std::vector<StoredCell> cells;  // ordered by row, then column; blanks left out
  TextTable texts;                // the worksheet's own texts
  UsedRange range;

  // The cell at (`row`, `column`), blank where there is none; a shared text
  // is taken from `sharedStrings`.
  CellValue At(size_t row, size_t column, const TextTable& sharedStrings) const;
};

// What the rest of the package tells the reading of each worksheet.
struct WorksheetContext {
  const TextTable& sharedStrings;
  const std::vector<CellKind>& styleKinds;  // by cell format index
  bool date1904;
  KeptBytes& kept;  // counts every cell and own text kept
};

// Reads worksheet part `part` whole. Throws FileFormatError (kDamaged) when
// the part is missing or damaged, a cell is damaged (a reference outside the
// worksheet, an unknown type, a value that is not of its type, a shared
// string index outside the table, a text too long) or the cells take more
// than `context.kept` leaves.
WorksheetCells ReadWorksheet(XlsxPackage& package, std::string_view part, const WorksheetContext& context);

}  // namespace stockimport::workbook
