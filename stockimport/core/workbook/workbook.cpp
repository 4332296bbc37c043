// Workbook and Sheet over FreeXL. FreeXL reads the whole workbook into memory
// when it opens it, so a cell read is a lookup; but it keeps one active
// worksheet per handle, so every Sheet selects its own worksheet again before
// reading whenever another one was selected since.
#include "stockimport/core/workbook/workbook.h"

#include <freexl.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/cell_text.h"
#include "stockimport/core/workbook/library_path.h"

namespace stockimport::workbook {
namespace {

// Day count of 9999-12-31: later day counts are no calendar date.
constexpr double kLastDayCount = 2958465.0;

std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string OpenFailureReason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "文件不存在或无法读取";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
      return "不是Excel 97-2003工作簿(.xls)";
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

  const void* handle() const { return handle_; }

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

// One FreeXL cell as read, with text values copied out of FreeXL's memory only
// when they are used.
struct Cell {
  unsigned char type = FREEXL_CELL_NULL;
  double number = 0;
  std::string_view text;
};

class FreeXlSheet : public Sheet {
 public:
  FreeXlSheet(std::shared_ptr<Book> book, unsigned short index, unsigned int rows, unsigned short columns)
      : book_(std::move(book)), index_(index), rows_(rows), columns_(columns) {
    headers_.reserve(columns_);
    for (unsigned short c = 0; c < columns_; ++c) headers_.push_back(rows_ > 0 ? TextOf(CellAt(0, c)) : "");
  }

  size_t rowCount() const override { return rows_ > 0 ? rows_ - 1 : 0; }

  size_t column(std::string_view name) const override {
    for (size_t c = 0; c < headers_.size(); ++c)
      if (headers_[c] == name) return c;
    throw WorkbookLayoutError("列\"" + std::string(name) + "\"不存在");
  }

  std::string readText(size_t row, size_t column) const override { return TextOf(DataCell(row, column)); }

  double readFloat(size_t row, size_t column) const override {
    Cell cell = DataCell(row, column);
    switch (cell.type) {
      case FREEXL_CELL_NULL:
        return 0;
      case FREEXL_CELL_INT:
      case FREEXL_CELL_DOUBLE:
        return cell.number;
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        // A date in a number column counts as its day count, as Excel shows
        // it when the cell is formatted as a number.
        if (auto days = DayCountOf(cell)) return *days;
        break;
      default:
        if (IsBlankText(cell.text)) return 0;
        if (auto value = ParseDecimal(cell.text)) return *value;
        break;
    }
    throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是数字");
  }

  std::optional<common::DayDateTime> readDate(size_t row, size_t column) const override {
    Cell cell = DataCell(row, column);
    switch (cell.type) {
      case FREEXL_CELL_NULL:
        return std::nullopt;
      case FREEXL_CELL_INT:
      case FREEXL_CELL_DOUBLE:
        if (cell.number >= 0 && cell.number < kLastDayCount + 1) return cell.number;
        break;
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        if (auto days = DayCountOf(cell)) return days;
        break;
      default:
        if (IsBlankText(cell.text)) return std::nullopt;
        if (auto days = ParseDateText(cell.text)) return days;
        break;
    }
    throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是日期");
  }

 private:
  static std::optional<common::DayDateTime> DayCountOf(const Cell& cell) {
    return cell.type == FREEXL_CELL_TIME ? ParseTimeText(cell.text) : ParseDateText(cell.text);
  }

  static std::string TextOf(const Cell& cell) {
    switch (cell.type) {
      case FREEXL_CELL_NULL:
        return "";
      case FREEXL_CELL_INT:
      case FREEXL_CELL_DOUBLE:
        return NumberText(cell.number);
      default:
        return std::string(cell.text);
    }
  }

  // "第3行"数量"列": the row as Excel numbers it (the header is row 1).
  std::string CellName(size_t row, size_t column) const {
    return "第" + std::to_string(row + 2) + "行\"" + headers_[column] + "\"列";
  }

  Cell DataCell(size_t row, size_t column) const {
    if (row >= rowCount() || column >= columns_) throw std::out_of_range("worksheet cell outside the sheet");
    return CellAt(static_cast<unsigned int>(row + 1), static_cast<unsigned short>(column));
  }

  Cell CellAt(unsigned int row, unsigned short column) const {
    FreeXL_CellValue value;
    if (!book_->Select(index_) || freexl_get_cell_value(book_->handle(), row, column, &value) != FREEXL_OK)
      throw ConversionError("第" + std::to_string(row + 1) + "行第" + std::to_string(column + 1) + "列无法读取");
    Cell cell;
    cell.type = value.type;
    switch (value.type) {
      case FREEXL_CELL_NULL:
        break;
      case FREEXL_CELL_INT:
        cell.number = value.value.int_value;
        break;
      case FREEXL_CELL_DOUBLE:
        cell.number = value.value.double_value;
        break;
      default:
        cell.text = value.value.text_value ? value.value.text_value : "";
        break;
    }
    return cell;
  }

  std::shared_ptr<Book> book_;
  unsigned short index_;
  unsigned int rows_;
  unsigned short columns_;
  std::vector<std::string> headers_;
};

class FreeXlWorkbook : public Workbook {
 public:
  explicit FreeXlWorkbook(std::shared_ptr<Book> book) : book_(std::move(book)) {}

  std::unique_ptr<Sheet> sheet(std::string_view name) const override {
    unsigned int count = 0;
    if (freexl_get_info(book_->handle(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
    for (unsigned int i = 0; i < count && i <= std::numeric_limits<unsigned short>::max(); ++i) {
      auto index = static_cast<unsigned short>(i);
      const char* sheet_name = nullptr;
      if (freexl_get_worksheet_name(book_->handle(), index, &sheet_name) != FREEXL_OK || sheet_name == nullptr ||
          std::string_view(sheet_name) != name)
        continue;
      unsigned int rows = 0;
      unsigned short columns = 0;
      if (!book_->Select(index) || freexl_worksheet_dimensions(book_->handle(), &rows, &columns) != FREEXL_OK)
        throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"无法读取");
      return std::make_unique<FreeXlSheet>(book_, index, rows, columns);
    }
    throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"不存在");
  }

 private:
  std::shared_ptr<Book> book_;
};

}  // namespace

std::unique_ptr<Workbook> Workbook::Open(const std::filesystem::path& path) {
  std::string prefix = "无法打开Excel文件\"" + Utf8(path) + "\"：";
  std::string library_path = LibraryPath(path);
  if (library_path.empty()) throw WorkbookOpenError(prefix + "文件不存在或无法读取");
  const void* handle = nullptr;
  int code = freexl_open(library_path.c_str(), &handle);
  if (code != FREEXL_OK || handle == nullptr) {
    // FreeXL asks to be closed even after a failed open; it may also report
    // success without a handle (seen with zero-length strings in a workbook).
    if (handle != nullptr) freexl_close(handle);
    throw WorkbookOpenError(prefix + OpenFailureReason(code));
  }
  return std::make_unique<FreeXlWorkbook>(std::make_shared<Book>(handle));
}

}  // namespace stockimport::workbook
