// The worksheets of an Excel workbook stream: BIFF8 (Excel 97-2003, the
// "Workbook" stream) and its predecessor BIFF5/BIFF7 (Excel 5 and 95, the
// "Book" stream), read by our own reader. Every record, string and index is
// checked against the stream: damage is an error, never a read outside it.
//
// Memory and time follow the stream. The globals (the records up to the
// first EOF) are read at once: sheet names, shared strings, number formats
// (each FORMAT classified once, each XF then looked up), the date system and
// code page. Sheet names and number formats are decoded once the globals
// have been read, so the workbook's CODEPAGE governs them wherever it
// stands. A worksheet is read only when asked for, from its BOUNDSHEET's
// offset; offsets used twice or pointing into the globals are damage. A cell
// takes 16 bytes (its record at least 6), texts sit in TextTables.
//
// A workbook encrypted with an open password (a FILEPASS record in its
// globals: XOR obfuscation, RC4 or CryptoAPI RC4) is refused at that record:
// every record body after it is encrypted, so none of them is read.
//
// Kept per worksheet: its used range (from its DIMENSIONS record) and its
// cells. A number cell whose format is a date or time format becomes a date
// cell holding its exact day count in the 1900 date system (1904 workbooks are
// moved by 1462 days). Booleans are numbers 0 and 1; error values are error
// cells; blank cells, formulas without a cached value and cells past column
// 256 are left out. Formula cells keep their cached value.
//
// Strings: BIFF8's are UTF-16 or 8-bit (Latin-1), possibly going on in
// CONTINUE records; one whose declared length runs past its record and
// CONTINUE records is read as far as they go, as other readers read it.
// BIFF5's are 8-bit in the workbook's code page (its CODEPAGE record, 1252
// without one): 936 (GBK) through common/text/gbk.h, others through the
// system's conversion (code_page.h). A BIFF5 string longer than its record,
// bytes that are no text of the code page, or a code page this system cannot
// convert (met in a text that is not ASCII) refuse the workbook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/cell_value.h"
#include "stockimport/core/workbook/text_table.h"

namespace stockimport::workbook {

// What the BOF record at the start of a workbook stream declares.
enum class BiffVersion { kBiff5, kBiff8, kOther };
BiffVersion WorkbookStreamVersion(std::string_view stream);

// One stored cell: a number (kNumber) or a day count (kDate, kDateTime, kTime)
// in `number`, a text (kText) by its index `text` (below the number of shared
// strings a shared string, else the worksheet's own text of index `text`
// minus that number), or an error value (kError).
struct BookCell {
  double number = 0;
  uint32_t text = 0;
  uint16_t row = 0;
  uint8_t column = 0;
  CellKind kind = CellKind::kBlank;
};

class BiffSheet {
 public:
  BiffSheet(uint32_t firstRow, uint32_t rows, uint16_t columns, std::vector<BookCell> cells, TextTable texts);

  // The used rows are [FirstRow(), Rows()).
  uint32_t FirstRow() const { return firstRow_; }
  uint32_t Rows() const { return rows_; }
  uint16_t Columns() const { return columns_; }
  // The cell at (`row`, `column`), or nullptr when there is none.
  const BookCell* Find(uint32_t row, uint32_t column) const;
  // The worksheet's own texts (LABEL records, formula results).
  const TextTable& Texts() const { return texts_; }

 private:
  uint32_t firstRow_;
  uint32_t rows_;
  uint16_t columns_;
  std::vector<BookCell> cells_;      // ordered by row, then column
  std::vector<uint32_t> rowStarts_;  // cells_ of row r: [rowStarts_[r], rowStarts_[r + 1])
  TextTable texts_;
};

struct BookSheetEntry {
  std::string name;   // UTF-8
  uint32_t position;  // of its BOF in the stream
};

// What the globals of a workbook stream tell the reading of its worksheets.
struct BookGlobals {
  BiffVersion version = BiffVersion::kBiff8;
  unsigned codePage = 1252;  // of BIFF5's 8-bit strings, a Windows code page
  bool date1904 = false;
  std::vector<BookSheetEntry> worksheets;  // worksheets only, in workbook order
  TextTable sharedStrings;                 // BIFF8
  std::vector<CellKind> xfKinds;           // the kind of number cell each XF makes
};

// Reads the globals of a BIFF5 or BIFF8 stream. Throws FileFormatError:
// kPasswordProtected at a FILEPASS record, else kDamaged.
BookGlobals ReadBookGlobals(std::string_view stream);

// Reads worksheet `index` (of globals.worksheets) of `stream`. Throws
// FileFormatError (kDamaged).
BiffSheet ReadBookSheet(std::string_view stream, const BookGlobals& globals, size_t index);

}  // namespace stockimport::workbook
