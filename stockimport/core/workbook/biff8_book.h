// The worksheets of an Excel 97-2003 Workbook stream (BIFF8 records), read
// completely into memory at once. Every record, string and index is checked
// against the stream: damage is an error, never a read outside it.
//
// Kept per worksheet: its used range (from its DIMENSIONS record) and its
// cells. A number cell whose format is a date or time format becomes a date
// cell holding its exact day count in the 1900 date system (1904 workbooks are
// moved by 1462 days). Booleans are numbers 0 and 1; error values are error
// cells; blank cells and formulas without a cached value are left out.
// Formula cells keep their cached value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/cell_value.h"

namespace stockimport::workbook {

// What the BOF record at the start of a Workbook stream declares.
enum class BiffVersion { kBiff5, kBiff8, kOther };
BiffVersion WorkbookStreamVersion(std::string_view stream);

// One stored cell: a number (kNumber) or a day count (kDate, kDateTime, kTime)
// in `number`, the index of its text in Biff8Book::texts (kText), or an error
// value (kError).
struct BookCell {
  double number = 0;
  uint32_t text = 0;
  uint16_t row = 0;
  uint16_t column = 0;
  CellKind kind = CellKind::kBlank;
};

class Biff8Sheet {
 public:
  Biff8Sheet(std::string name, uint32_t firstRow, uint32_t rows, uint16_t columns, std::vector<BookCell> cells);

  const std::string& Name() const { return name_; }
  // The used rows are [FirstRow(), Rows()).
  uint32_t FirstRow() const { return firstRow_; }
  uint32_t Rows() const { return rows_; }
  uint16_t Columns() const { return columns_; }
  // The cell at (`row`, `column`), or nullptr when there is none.
  const BookCell* Find(uint32_t row, uint32_t column) const;

 private:
  std::string name_;
  uint32_t firstRow_;
  uint32_t rows_;
  uint16_t columns_;
  std::vector<BookCell> cells_;       // ordered by row, then column
  std::vector<uint32_t> rowStarts_;  // cells_ of row r: [rowStarts_[r], rowStarts_[r + 1])
};

struct Biff8Book {
  std::vector<Biff8Sheet> sheets;  // worksheets only, in workbook order
  std::vector<std::string> texts;
};

// Reads a BIFF8 Workbook stream. Throws FileFormatError (kDamaged).
Biff8Book ReadBiff8Book(std::string_view stream);

}  // namespace stockimport::workbook
