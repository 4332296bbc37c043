// Reading the import worksheet of an Excel workbook (.xls: BIFF5/BIFF8; .xlsx).
//
// A Workbook is opened once; a Sheet is chosen by its name, compared without
// regard to ASCII case as Excel compares sheet names. The header row is the
// first row, among the first 10 rows of the sheet's used range (the range the
// workbook records), that holds every column name the caller asks for, so a
// title row above the header is passed over; when no row does, it is the
// first row of the used range, as Excel's data drivers take it. Columns are
// found by the text of their header cell, in any order; data rows are the
// rows after the header up to the end of the used range, blank rows included;
// rows above the header are no data. Cells are read as the kind the import
// needs (ReadText, ReadFloat, ReadDate), with the conversions documented there.
// A worksheet is read when GetSheet chooses it, whole and only then: a damaged
// worksheet fails GetSheet, never a later read, and spoils no other worksheet.
//
// Day counts: a date cell and a number read as a date mean the same day, the
// zero date 1899-12-30 plus the count (a date cell of 10 and a plain 10 are
// both 1900-01-09; Excel's display of days before 1900-03-01 differs by one),
// and the date of a day count is its whole-day part.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time/day_date.h"
#include "stockimport/core/workbook/cell_source.h"

namespace stockimport::workbook {

// How many rows, from the first of the used range, may stand above the header.
inline constexpr size_t kHeaderSearchRows = 10;

class Sheet {
 public:
  // Worksheet `index` of `source`, its header row being the first of the
  // first kHeaderSearchRows rows of the used range whose cells hold every
  // name of `headerNames` (the first row of the used range when none does, or
  // when no names are given). Opens the worksheet (CellSource::GetUsedRange)
  // before anything else. Throws WorkbookLayoutError when it cannot be read,
  // WorkbookOpenError when it is damaged.
  Sheet(std::shared_ptr<const CellSource> source, size_t index, const std::vector<std::string>& headerNames = {});

  // Number of data rows: the rows of the used range after the header row.
  size_t RowCount() const;
  // Position of the column whose header cell holds exactly `name`. Throws
  // WorkbookLayoutError naming the column when there is none.
  size_t Column(std::string_view name) const;
  // The row number Excel shows for data row `row`.
  size_t ExcelRow(size_t row) const;

  // Cell values of data row `row` (0 = the first row after the header).
  // Text as read: a text cell's UTF-8 text, a number cell as its shortest
  //   decimal text ("1001", "12.5", never "1001.0"), a date cell as
  //   "yyyy-mm-dd" (a date-time cell "yyyy-mm-dd hh:mm:ss", a time cell
  //   "hh:mm:ss"; the time rounded to the second within its day), a blank or
  //   error cell as "".
  std::string ReadText(size_t row, size_t column) const;
  // A float: a number cell's number, a date cell's day count; a blank or error
  //   cell or blank text is 0; text that is a decimal number is that number.
  //   Anything else throws ConversionError.
  double ReadFloat(size_t row, size_t column) const;
  // A date, or none: the day count of a date cell or of a number (from 0, the
  //   zero date, to 9999-12-31); a blank or error cell or blank text is none;
  //   text "yyyy-mm-dd" or "yyyy/m/d", optionally followed by " hh:mm:ss", is
  //   that date. Anything else (a negative number, an impossible date) throws
  //   ConversionError.
  std::optional<common::DayDateTime> ReadDate(size_t row, size_t column) const;

  // The cells as the workbook holds them, for copying rows elsewhere: the
  // number of columns (those of the used range), the header row's cell of
  // `column`, and the cell of data row `row`. Throw std::out_of_range outside
  // the sheet, and what CellSource::CellAt throws.
  size_t ColumnCount() const;
  CellValue HeaderCell(size_t column) const;
  CellValue Cell(size_t row, size_t column) const;

 private:
  std::string CellName(size_t row, size_t column) const;
  CellValue DataCell(size_t row, size_t column) const;
  std::vector<std::string> RowTexts(size_t row) const;

  std::shared_ptr<const CellSource> source_;
  size_t index_;
  UsedRange range_;
  size_t headerRow_;  // the header's row in the worksheet, 0 = row 1
  std::vector<std::string> headers_;
};

class Workbook {
 public:
  explicit Workbook(std::shared_ptr<const CellSource> source);

  // Opens the workbook at `path`. Throws WorkbookOpenError when it is missing,
  // unreadable, no workbook, password-protected or damaged.
  static Workbook Open(const std::filesystem::path& path);

  // The worksheet whose name equals `name` without regard to ASCII case (a
  // trailing blank still names another sheet), its header row found by
  // `headerNames` as Sheet's constructor says. The worksheet is opened here:
  // read and checked whole, so that once GetSheet has returned no read of the
  // Sheet fails as a workbook that cannot be opened (a cell may still be no
  // number or date: ConversionError). Throws WorkbookLayoutError when the
  // workbook has none of that name, WorkbookOpenError when the worksheet is
  // damaged.
  Sheet GetSheet(std::string_view name, const std::vector<std::string>& headerNames = {}) const;

 private:
  std::shared_ptr<const CellSource> source_;
};

}  // namespace stockimport::workbook
