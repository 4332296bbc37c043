// FreeXL reads the whole workbook into memory when it opens it, so a cell read
// is a lookup; but it keeps one active worksheet per handle, so every sheet
// selects its own worksheet again before reading whenever another one was
// selected since.
#include "stockimport/core/workbook/freexl_workbook.h"

#include <freexl.h>

#include <algorithm>
#include <limits>
#include <string>

#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/grid_sheet.h"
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

class FreeXlGrid : public CellGrid {
 public:
  FreeXlGrid(std::shared_ptr<Book> book, unsigned short index, unsigned int rows, unsigned short columns)
      : book_(std::move(book)), index_(index), rows_(rows), columns_(columns) {}

  size_t rows() const override { return rows_; }
  size_t columns() const override { return columns_; }

  CellValue At(size_t row, size_t column) const override {
    FreeXL_CellValue value;
    if (!book_->Select(index_) || freexl_get_cell_value(book_->handle(), static_cast<unsigned int>(row),
                                                        static_cast<unsigned short>(column), &value) != FREEXL_OK)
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
      default:
        cell.kind = value.type == FREEXL_CELL_DATE       ? CellKind::kDate
                    : value.type == FREEXL_CELL_DATETIME ? CellKind::kDateTime
                    : value.type == FREEXL_CELL_TIME     ? CellKind::kTime
                                                         : CellKind::kText;
        cell.text = value.value.text_value ? value.value.text_value : "";
        break;
    }
    return cell;
  }

 private:
  std::shared_ptr<Book> book_;
  unsigned short index_;
  unsigned int rows_;
  unsigned short columns_;
};

class FreeXlWorkbook : public GridWorkbook {
 public:
  explicit FreeXlWorkbook(std::shared_ptr<Book> book) : book_(std::move(book)) {}

  std::vector<std::string> SheetNames() const override {
    std::vector<std::string> names;
    for (unsigned short index = 0; index < SheetCount(); ++index) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(book_->handle(), index, &name) == FREEXL_OK && name != nullptr)
        names.emplace_back(name);
    }
    return names;
  }

  std::unique_ptr<const CellGrid> Grid(std::string_view name) const override {
    for (unsigned short index = 0; index < SheetCount(); ++index) {
      const char* sheet_name = nullptr;
      if (freexl_get_worksheet_name(book_->handle(), index, &sheet_name) != FREEXL_OK || sheet_name == nullptr ||
          std::string_view(sheet_name) != name)
        continue;
      unsigned int rows = 0;
      unsigned short columns = 0;
      if (!book_->Select(index) || freexl_worksheet_dimensions(book_->handle(), &rows, &columns) != FREEXL_OK)
        throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"无法读取");
      return std::make_unique<FreeXlGrid>(book_, index, rows, columns);
    }
    throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"不存在");
  }

 private:
  unsigned short SheetCount() const {
    unsigned int count = 0;
    if (freexl_get_info(book_->handle(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return 0;
    return static_cast<unsigned short>(std::min<unsigned int>(count, std::numeric_limits<unsigned short>::max()));
  }

  std::shared_ptr<Book> book_;
};

}  // namespace

std::unique_ptr<GridWorkbook> OpenWithFreeXl(const std::filesystem::path& path) {
  std::string library_path = LibraryPath(path);
  if (library_path.empty()) throw OpenError(path, kUnreadableFile);
  const void* handle = nullptr;
  int code = freexl_open(library_path.c_str(), &handle);
  if (code != FREEXL_OK || handle == nullptr) {
    // FreeXL asks to be closed even after a failed open; it may also report
    // success without a handle (seen with zero-length strings in a workbook).
    if (handle != nullptr) freexl_close(handle);
    throw OpenError(path, OpenFailureReason(code));
  }
  return std::make_unique<FreeXlWorkbook>(std::make_shared<Book>(handle));
}

}  // namespace stockimport::workbook
