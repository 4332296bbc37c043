#include "stockimport/core/workbook/biff8_workbook.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/biff8_book.h"
#include "stockimport/core/workbook/grid_sheet.h"

namespace stockimport::workbook {
namespace {

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "hh:mm:ss" of a day count, exactly
// as FreeXL writes date cells (the import has always read these texts): day
// counts below 61 follow Excel's 1900 calendar with its 29 February 1900 (1 is
// 1900-01-01), counts below 1 are taken as 1, and the time of day is rounded to
// the second without carrying into the next day ("24:00:00"). Unlike FreeXL,
// 2100, 2200 and 2300 are no leap years. `days` is at most 9999-12-31 23:59:59.
std::string DateText(CellKind kind, double days) {
  double whole = std::floor(days);
  long seconds = std::lround((days - whole) * 86400);
  if (whole < 1) whole = 1;
  common::CivilDateTime civil;
  if (whole == 60) {
    civil = {1900, 2, 29};
  } else {
    civil = common::ToCivil(whole < 60 ? whole + 1 : whole);
  }
  char text[48];
  int hour = static_cast<int>(seconds / 3600);
  int minute = static_cast<int>(seconds / 60 % 60);
  int second = static_cast<int>(seconds % 60);
  switch (kind) {
    case CellKind::kDate:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
      break;
    case CellKind::kTime:
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
      break;
    default:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.year, civil.month, civil.day, hour,
                    minute, second);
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
        // A day count past 9999-12-31 is no date: it stays a number.
        if (!(cell->number < kLastDayCount + 1)) {
          value.kind = CellKind::kNumber;
          value.number = cell->number;
        } else {
          value.text = DateText(cell->kind, cell->number);
        }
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
