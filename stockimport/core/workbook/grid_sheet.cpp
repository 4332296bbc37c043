#include "stockimport/core/workbook/grid_sheet.h"

#include <stdexcept>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/cell_text.h"

namespace stockimport::workbook {
namespace {

std::optional<common::DayDateTime> DayCountOf(const CellValue& cell) {
  return cell.kind == CellKind::kTime ? ParseTimeText(cell.text) : ParseDateText(cell.text);
}

std::string TextOf(const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::kEmpty:
      return "";
    case CellKind::kNumber:
      return NumberText(cell.number);
    default:
      return cell.text;
  }
}

}  // namespace

GridSheet::GridSheet(std::unique_ptr<const CellGrid> grid) : grid_(std::move(grid)) {
  headers_.reserve(grid_->columns());
  for (size_t c = 0; c < grid_->columns(); ++c) headers_.push_back(grid_->rows() > 0 ? TextOf(grid_->At(0, c)) : "");
}

size_t GridSheet::rowCount() const { return grid_->rows() > 0 ? grid_->rows() - 1 : 0; }

size_t GridSheet::column(std::string_view name) const {
  for (size_t c = 0; c < headers_.size(); ++c)
    if (headers_[c] == name) return c;
  throw WorkbookLayoutError("列\"" + std::string(name) + "\"不存在");
}

std::string GridSheet::readText(size_t row, size_t column) const { return TextOf(DataCell(row, column)); }

double GridSheet::readFloat(size_t row, size_t column) const {
  CellValue cell = DataCell(row, column);
  switch (cell.kind) {
    case CellKind::kEmpty:
      return 0;
    case CellKind::kNumber:
      return cell.number;
    case CellKind::kDate:
    case CellKind::kDateTime:
    case CellKind::kTime:
      // A date in a number column counts as its day count, as Excel shows
      // it when the cell is formatted as a number.
      if (auto days = DayCountOf(cell)) return *days;
      break;
    case CellKind::kText:
      if (IsBlankText(cell.text)) return 0;
      if (auto value = ParseDecimal(cell.text)) return *value;
      break;
  }
  throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是数字");
}

std::optional<common::DayDateTime> GridSheet::readDate(size_t row, size_t column) const {
  CellValue cell = DataCell(row, column);
  switch (cell.kind) {
    case CellKind::kEmpty:
      return std::nullopt;
    case CellKind::kNumber:
      if (cell.number >= 0 && cell.number < kLastDayCount + 1) return cell.number;
      break;
    case CellKind::kDate:
    case CellKind::kDateTime:
    case CellKind::kTime:
      if (auto days = DayCountOf(cell)) return days;
      break;
    case CellKind::kText:
      if (IsBlankText(cell.text)) return std::nullopt;
      if (auto days = ParseDateText(cell.text)) return days;
      break;
  }
  throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是日期");
}

// "第3行"数量"列": the row as Excel numbers it (the header is row 1).
std::string GridSheet::CellName(size_t row, size_t column) const {
  return "第" + std::to_string(row + 2) + "行\"" + headers_[column] + "\"列";
}

CellValue GridSheet::DataCell(size_t row, size_t column) const {
  if (row >= rowCount() || column >= headers_.size()) throw std::out_of_range("worksheet cell outside the sheet");
  return grid_->At(row + 1, column);
}

std::unique_ptr<Sheet> GridWorkbook::sheet(std::string_view name) const {
  return std::make_unique<GridSheet>(Grid(name));
}

}  // namespace stockimport::workbook
