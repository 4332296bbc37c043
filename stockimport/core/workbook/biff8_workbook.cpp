#include "stockimport/core/workbook/biff8_workbook.h"

#include "stockimport/core/workbook/biff8_book.h"

namespace stockimport::workbook {
namespace {

class Biff8Cells : public CellSource {
 public:
  explicit Biff8Cells(Biff8Book book) : book_(std::move(book)) {}

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (const Biff8Sheet& sheet : book_.sheets) names.push_back(sheet.Name());
    return names;
  }

  UsedRange GetUsedRange(size_t sheet) const override {
    const Biff8Sheet& s = book_.sheets.at(sheet);
    return UsedRange{s.FirstRow(), s.Rows(), s.Columns()};
  }

  CellValue CellAt(size_t sheet, size_t row, size_t column) const override {
    CellValue value;
    const BookCell* cell = book_.sheets.at(sheet).Find(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
    if (cell == nullptr) return value;
    value.kind = cell->kind;
    if (cell->kind == CellKind::kText)
      value.text = book_.texts[cell->text];
    else
      value.number = cell->number;
    return value;
  }

 private:
  Biff8Book book_;
};

}  // namespace

std::shared_ptr<const CellSource> ReadBiff8Workbook(std::string_view stream) {
  return std::make_shared<const Biff8Cells>(ReadBiff8Book(stream));
}

}  // namespace stockimport::workbook
