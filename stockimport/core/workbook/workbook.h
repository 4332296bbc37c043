// Reading the import worksheet of an Excel 97-2003 workbook (.xls, BIFF5/BIFF8).
//
// A Workbook is opened once; a Sheet is chosen by its exact name; columns are
// found by the text of their header cell in the first row, in any order; data
// rows are the rows after the first, blank rows included. Cells are read as the
// kind the import needs (readText, readFloat, readDate), with the conversions
// documented there.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/time/day_date.h"

namespace stockimport::workbook {

class Sheet {
 public:
  virtual ~Sheet() = default;

  // Number of data rows: the rows of the sheet after the header row.
  virtual size_t rowCount() const = 0;
  // Position of the column whose header cell (row 1) holds exactly `name`.
  // Throws WorkbookLayoutError naming the column when there is none.
  virtual size_t column(std::string_view name) const = 0;

  // Cell values of data row `row` (0 = the first row after the header).
  // Text as read: a text cell's UTF-8 text, a number cell as its shortest
  //   decimal text ("1001", "12.5", never "1001.0"), a date cell as
  //   "yyyy-mm-dd" (or "yyyy-mm-dd hh:mm:ss"), an empty cell as "".
  virtual std::string readText(size_t row, size_t column) const = 0;
  // A float: a number cell's number; an empty cell or blank text is 0; text
  //   that is a decimal number is that number. Anything else throws
  //   ConversionError.
  virtual double readFloat(size_t row, size_t column) const = 0;
  // A date, or none: a date or date-time cell's value; a number as a day count;
  //   blank text or an empty cell is none; text "yyyy-mm-dd" or "yyyy/m/d",
  //   optionally followed by " hh:mm:ss", is that date. Anything else
  //   (including an impossible date) throws ConversionError.
  virtual std::optional<common::DayDateTime> readDate(size_t row, size_t column) const = 0;
};

class Workbook {
 public:
  virtual ~Workbook() = default;

  // Opens the workbook at `path`. Throws WorkbookOpenError when it is missing,
  // unreadable, not an .xls workbook or damaged.
  static std::unique_ptr<Workbook> Open(const std::filesystem::path& path);

  // The worksheet named exactly `name`. Throws WorkbookLayoutError when the
  // workbook has none of that name. The Sheet stays valid while the Workbook lives.
  virtual std::unique_ptr<Sheet> sheet(std::string_view name) const = 0;
};

}  // namespace stockimport::workbook
