// FreeXL reads the whole workbook into memory when it opens it, so a cell read
// is a lookup; but it keeps one active worksheet per handle, so every sheet
// selects its own worksheet again before reading whenever another one was
// selected since.
#include "stockimport/core/workbook/freexl_workbook.h"

#include <freexl.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/cell_text.h"
#include "stockimport/core/workbook/library_path.h"
#include "stockimport/core/workbook/open_error.h"

namespace stockimport::workbook {
namespace {

std::string OpenFailureReason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return kUnreadableFile;
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
      return kNotAWorkbook;
    default:
      return "文件已损坏或格式不受支持（FreeXL " + std::to_string(code) + "）";
  }
}

// The open FreeXL handle and which worksheet it has selected.
class Book {
 public:
  explicit Book(const void* handle) : handle_(handle) {}
  ~Book() { freexl_close(handle_); }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  const void* Handle() const { return handle_; }

  // Makes worksheet `index` the active one. Returns false when FreeXL refuses.
  bool Select(unsigned short index) {
    if (selected_ == index) return true;
    if (freexl_select_active_worksheet(handle_, index) != FREEXL_OK) return false;
    selected_ = index;
    return true;
  }

 private:
  const void* handle_;
  int selected_ = -1;
};

// The day count of one of FreeXL's date texts ("yyyy-mm-dd",
// "yyyy-mm-dd hh:mm:ss", "hh:mm:ss"). FreeXL writes days before 1900-03-01
// in Excel's 1900 calendar, with its 29 February 1900 (day 60; 1 is
// 1900-01-01), and a time that rounds up to midnight as "24:00:00".
std::optional<double> FreeXlDayCount(CellKind kind, std::string text) {
  constexpr std::string_view kMidnight = "24:00:00";
  if (text.size() >= kMidnight.size() && text.compare(text.size() - kMidnight.size(), kMidnight.size(), kMidnight) == 0)
    text.replace(text.size() - kMidnight.size(), kMidnight.size(), "23:59:59");
  if (kind == CellKind::kTime) return ParseTimeText(text);
  if (text.rfind("1900-02-29", 0) == 0) {
    auto time = text.size() > 10 ? ParseTimeText(text.substr(10)) : std::optional<double>(0.0);
    return time ? std::optional<double>(60 + *time) : std::nullopt;
  }
  auto days = ParseDateText(text);
  if (days && *days < 61) *days -= 1;
  return days;
}

class FreeXlCells : public CellSource {
 public:
  explicit FreeXlCells(std::shared_ptr<Book> book) : book_(std::move(book)) {}

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (unsigned short index = 0; index < SheetCount(); ++index) names.push_back(SheetName(index));
    return names;
  }

  UsedRange GetUsedRange(size_t sheet) const override {
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (sheet >= SheetCount() || !book_->Select(static_cast<unsigned short>(sheet)) ||
        freexl_worksheet_dimensions(book_->Handle(), &rows, &columns) != FREEXL_OK)
      throw WorkbookLayoutError("工作表\"" + SheetName(sheet) + "\"无法读取");
    UsedRange range{0, rows, columns};
    while (range.firstRow < range.endRow && RowIsBlank(sheet, range.firstRow, columns)) ++range.firstRow;
    // A sheet without any value keeps its recorded range: it has no header either way.
    if (range.firstRow == range.endRow) range.firstRow = 0;
    return range;
  }

  CellValue CellAt(size_t sheet, size_t row, size_t column) const override {
    FreeXL_CellValue value;
    if (!book_->Select(static_cast<unsigned short>(sheet)) ||
        freexl_get_cell_value(book_->Handle(), static_cast<unsigned int>(row), static_cast<unsigned short>(column),
                              &value) != FREEXL_OK)
      throw ConversionError("第" + std::to_string(row + 1) + "行第" + std::to_string(column + 1) + "列无法读取");
    CellValue cell;
    switch (value.type) {
      case FREEXL_CELL_NULL:
        break;
      case FREEXL_CELL_INT:
        cell.kind = CellKind::kNumber;
        cell.number = value.value.int_value;
        break;
      case FREEXL_CELL_DOUBLE:
        cell.kind = CellKind::kNumber;
        cell.number = value.value.double_value;
        break;
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME: {
        cell.kind = value.type == FREEXL_CELL_DATE       ? CellKind::kDate
                    : value.type == FREEXL_CELL_DATETIME ? CellKind::kDateTime
                                                         : CellKind::kTime;
        std::string text = value.value.text_value ? value.value.text_value : "";
        std::optional<double> days = FreeXlDayCount(cell.kind, text);
        if (!days)
          throw ConversionError("第" + std::to_string(row + 1) + "行第" + std::to_string(column + 1) + "列的日期\"" +
                                text + "\"无法读取");
        cell.number = *days;
        break;
      }
      default:
        cell.kind = CellKind::kText;
        cell.text = value.value.text_value ? value.value.text_value : "";
        break;
    }
    return cell;
  }

 private:
  unsigned short SheetCount() const {
    unsigned int count = 0;
    if (freexl_get_info(book_->Handle(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return 0;
    return static_cast<unsigned short>(std::min<unsigned int>(count, std::numeric_limits<unsigned short>::max()));
  }

  std::string SheetName(size_t index) const {
    const char* name = nullptr;
    if (index >= SheetCount() ||
        freexl_get_worksheet_name(book_->Handle(), static_cast<unsigned short>(index), &name) != FREEXL_OK ||
        name == nullptr)
      return "";
    return name;
  }

  bool RowIsBlank(size_t sheet, size_t row, size_t columns) const {
    for (size_t column = 0; column < columns; ++column)
      if (CellAt(sheet, row, column).kind != CellKind::kBlank) return false;
    return true;
  }

  std::shared_ptr<Book> book_;
};

}  // namespace

std::shared_ptr<const CellSource> OpenWithFreeXl(const std::filesystem::path& path) {
  std::string libraryPath = LibraryPath(path);
  if (libraryPath.empty()) throw OpenError(path, kUnreadableFile);
  const void* handle = nullptr;
  int code = freexl_open(libraryPath.c_str(), &handle);
  if (code != FREEXL_OK || handle == nullptr) {
    // FreeXL asks to be closed even after a failed open; it may also report
    // success without a handle (seen with zero-length strings in a workbook).
    if (handle != nullptr) freexl_close(handle);
    throw OpenError(path, OpenFailureReason(code));
  }
  return std::make_shared<const FreeXlCells>(std::make_shared<Book>(handle));
}

}  // namespace stockimport::workbook
