#include "stockimport/core/workbook/biff_workbook.h"

#include <optional>
#include <vector>

#include "stockimport/core/workbook/biff_book.h"
#include "stockimport/core/workbook/open_error.h"

namespace stockimport::workbook {
namespace {

class BiffCells : public CellSource {
 public:
  BiffCells(std::string stream, std::filesystem::path path)
      : stream_(std::move(stream)), path_(std::move(path)), globals_(ReadBookGlobals(stream_)) {
    sheets_.resize(globals_.worksheets.size());
  }

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (const BookSheetEntry& sheet : globals_.worksheets) names.push_back(sheet.name);
    return names;
  }

  UsedRange GetUsedRange(size_t sheet) const override {
    const BiffSheet& s = Loaded(sheet);
    return UsedRange{s.FirstRow(), s.Rows(), s.Columns()};
  }

  CellValue CellAt(size_t sheet, size_t row, size_t column) const override {
    CellValue value;
    const BiffSheet& s = Loaded(sheet);
    const BookCell* cell = s.Find(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
    if (cell == nullptr) return value;
    value.kind = cell->kind;
    if (cell->kind != CellKind::kText) {
      value.number = cell->number;
      return value;
    }
    const TextTable& shared = globals_.sharedStrings;
    value.text = cell->text < shared.Size() ? shared.At(cell->text) : s.Texts().At(cell->text - shared.Size());
    return value;
  }

 private:
  // Worksheet `sheet`, read on its first use.
  const BiffSheet& Loaded(size_t sheet) const {
    std::optional<BiffSheet>& slot = sheets_.at(sheet);
    if (slot) return *slot;
    try {
      slot.emplace(ReadBookSheet(stream_, globals_, sheet));
    } catch (const FileFormatError& e) {
      throw OpenError(path_, DamagedReason(e.what()));
    }
    return *slot;
  }

  std::string stream_;
  std::filesystem::path path_;
  BookGlobals globals_;
  mutable std::vector<std::optional<BiffSheet>> sheets_;
};

}  // namespace

std::shared_ptr<const CellSource> ReadBiffWorkbook(std::string stream, const std::filesystem::path& path) {
  return std::make_shared<const BiffCells>(std::move(stream), path);
}

}  // namespace stockimport::workbook
