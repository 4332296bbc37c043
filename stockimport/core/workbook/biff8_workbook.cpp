#include "stockimport/core/workbook/biff8_workbook.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/biff8_book.h"
#include "stockimport/core/workbook/grid_sheet.h"

namespace stockimport::workbook {
namespace {

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "hh:mm:ss" of a day count, the way
// FreeXL writes date cells.
std::string DateText(CellKind kind, double days) {
  common::CivilDateTime civil;
  try {
    civil = common::ToCivil(days);
  } catch (const std::out_of_range&) {
    return "";
  }
  char text[32];
  switch (kind) {
    case CellKind::kDate:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
      break;
    case CellKind::kTime:
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", civil.hour, civil.minute, civil.second);
      break;
    default:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.year, civil.month, civil.day, civil.hour,
                    civil.minute, civil.second);
      break;
  }
  return text;
}

class Biff8Grid : public CellGrid {
 public:
  Biff8Grid(std::shared_ptr<const Biff8Book> book, const Biff8Sheet& sheet) : book_(std::move(book)), sheet_(sheet) {}

  size_t rows() const override { return sheet_.rows(); }
  size_t columns() const override { return sheet_.columns(); }

  CellValue At(size_t row, size_t column) const override {
    CellValue value;
    const BookCell* cell = sheet_.Find(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
    if (cell == nullptr) return value;
    value.kind = cell->kind;
    switch (cell->kind) {
      case CellKind::kEmpty:
        break;
      case CellKind::kNumber:
        value.number = cell->number;
        break;
      case CellKind::kText:
        value.text = book_->texts[cell->text];
        break;
      default:
        value.text = DateText(cell->kind, cell->number);
        break;
    }
    return value;
  }

 private:
  std::shared_ptr<const Biff8Book> book_;
  const Biff8Sheet& sheet_;
};

class Biff8Workbook : public GridWorkbook {
 public:
  explicit Biff8Workbook(std::shared_ptr<const Biff8Book> book) : book_(std::move(book)) {}

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (const Biff8Sheet& sheet : book_->sheets) names.push_back(sheet.name());
    return names;
  }

  std::unique_ptr<const CellGrid> Grid(std::string_view name) const override {
    for (const Biff8Sheet& sheet : book_->sheets)
      if (sheet.name() == name) return std::make_unique<Biff8Grid>(book_, sheet);
    throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"不存在");
  }

 private:
  std::shared_ptr<const Biff8Book> book_;
};

}  // namespace

std::unique_ptr<GridWorkbook> ReadBiff8Workbook(std::string_view stream) {
  return std::make_unique<Biff8Workbook>(std::make_shared<const Biff8Book>(ReadBiff8Book(stream)));
}

}  // namespace stockimport::workbook
