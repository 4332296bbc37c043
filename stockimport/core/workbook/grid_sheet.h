// The Sheet and Workbook of workbook.h over any source of cells: one place for
// the header lookup and the readText/readFloat/readDate conversions, whichever
// reader supplies the cells.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/workbook/cell_value.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport::workbook {

// The cells of one worksheet: `rows` rows (the header row included) of
// `columns` columns.
class CellGrid {
 public:
  virtual ~CellGrid() = default;
  virtual size_t rows() const = 0;
  virtual size_t columns() const = 0;
  // The cell at (`row`, `column`), both inside the grid. May throw
  // ConversionError when the cell cannot be read.
  virtual CellValue At(size_t row, size_t column) const = 0;
};

class GridSheet : public Sheet {
 public:
  explicit GridSheet(std::unique_ptr<const CellGrid> grid);

  size_t rowCount() const override;
  size_t column(std::string_view name) const override;
  std::string readText(size_t row, size_t column) const override;
  double readFloat(size_t row, size_t column) const override;
  std::optional<common::DayDateTime> readDate(size_t row, size_t column) const override;

 private:
  std::string CellName(size_t row, size_t column) const;
  CellValue DataCell(size_t row, size_t column) const;

  std::unique_ptr<const CellGrid> grid_;
  std::vector<std::string> headers_;
};

// A workbook whose worksheets are CellGrids: what both readers build. Their
// worksheets can be listed, which lets the tests compare the readers.
class GridWorkbook : public Workbook {
 public:
  // The names of the worksheets, in workbook order.
  virtual std::vector<std::string> SheetNames() const = 0;
  // The cells of the worksheet named exactly `name`. Throws WorkbookLayoutError
  // when there is none (or it cannot be read).
  virtual std::unique_ptr<const CellGrid> Grid(std::string_view name) const = 0;

  std::unique_ptr<Sheet> sheet(std::string_view name) const override;
};

}  // namespace stockimport::workbook
