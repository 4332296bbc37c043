#include "stockimport/core/workbook/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/text/ascii.h"
#include "common/text/number_text.h"
#include "common/time/day_date.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/workbook/biff_book.h"
#include "stockimport/core/workbook/biff_workbook.h"
#include "stockimport/core/workbook/cell_text.h"
#include "stockimport/core/workbook/compound_file.h"
#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/open_error.h"
#include "stockimport/core/workbook/xlsx_workbook.h"

namespace stockimport::workbook {
namespace {

// Day count of 9999-12-31: later counts, and negative ones, are no calendar date.
constexpr double kLastDayCount = 2958465.0;

// The first bytes of a zip container's first local header.
constexpr std::string_view kZipSignature("PK\x03\x04", 4);

bool IsDayCount(double number) { return number >= 0 && number < kLastDayCount + 1; }

// A date cell as text: the date of its whole-day part, and its time of day
// rounded to the second but never carried into the next day.
std::string DayCountText(CellKind kind, double days) {
  double whole = common::DatePart(days);
  long seconds = std::lround((days - whole) * 86400);
  if (seconds > 86399) seconds = 86399;
  char time[32];
  std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  switch (kind) {
    case CellKind::kDate:
      return common::FormatIsoDate(whole);
    case CellKind::kTime:
      return time;
    default:
      return common::FormatIsoDate(whole) + " " + time;
  }
}

std::string TextOf(const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::kBlank:
    case CellKind::kError:
      return "";
    case CellKind::kText:
      return cell.text;
    case CellKind::kNumber:
      break;
    case CellKind::kDate:
    case CellKind::kDateTime:
    case CellKind::kTime:
      if (IsDayCount(cell.number)) return DayCountText(cell.kind, cell.number);
      break;
  }
  return common::ShortestDecimalText(cell.number);
}

// The file's bytes, read into a string of the file's size at once (never a
// growing copy, which would take up to three times the room).
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > std::string().max_size()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::shared_ptr<const CellSource> OpenCellSource(const std::filesystem::path& path) {
  std::optional<std::string> file = ReadFile(path);
  if (!file) throw OpenError(path, kUnreadableFile);
  try {
    // The format is told by the first bytes, never by the name: a zip
    // container is an Office Open XML workbook, anything else must be a
    // compound file.
    if (file->starts_with(kZipSignature)) return ReadXlsxWorkbook(std::move(*file), path);
    // Excel 97-2003 names the stream "Workbook", Excel 95 "Book".
    std::optional<std::string> stream = ReadCompoundStream(*file, "Workbook");
    if (!stream) stream = ReadCompoundStream(*file, "Book");
    if (!stream && ReadCompoundStream(*file, "EncryptedPackage")) throw OpenError(path, kPasswordProtected);
    if (!stream) throw OpenError(path, std::string(kNotAWorkbook) + "：复合文档中没有工作簿流（可能是其他Office文件）");
    file.reset();
    switch (WorkbookStreamVersion(*stream)) {
      case BiffVersion::kBiff8:
      case BiffVersion::kBiff5:
        return ReadBiffWorkbook(std::move(*stream), path);
      case BiffVersion::kOther:
        break;
    }
    throw OpenError(path, std::string(kNotAWorkbook) + "：工作簿流不是以BIFF8或BIFF5的BOF记录开头");
  } catch (const FileFormatError& e) {
    switch (e.GetKind()) {
      case FileFormatError::Kind::kNotWorkbook:
        throw OpenError(path, std::string(kNotAWorkbook) + "：" + e.what());
      case FileFormatError::Kind::kPasswordProtected:
        throw OpenError(path, kPasswordProtected);
      case FileFormatError::Kind::kDamaged:
        break;
    }
    throw OpenError(path, DamagedReason(e.what()));
  }
}

Workbook::Workbook(std::shared_ptr<const CellSource> source) : source_(std::move(source)) {}

Workbook Workbook::Open(const std::filesystem::path& path) { return Workbook(OpenCellSource(path)); }

Sheet Workbook::GetSheet(std::string_view name, const std::vector<std::string>& headerNames) const {
  std::vector<std::string> names = source_->SheetNames();
  for (size_t index = 0; index < names.size(); ++index)
    if (common::EqualsIgnoringAsciiCase(names[index], name)) return Sheet(source_, index, headerNames);
  throw WorkbookLayoutError("工作表\"" + std::string(name) + "\"不存在");
}

Sheet::Sheet(std::shared_ptr<const CellSource> source, size_t index, const std::vector<std::string>& headerNames)
    : source_(std::move(source)), index_(index), range_(source_->GetUsedRange(index)), headerRow_(range_.firstRow) {
  if (range_.endRow <= range_.firstRow) return;
  const size_t searchEnd = std::min(range_.endRow, range_.firstRow + kHeaderSearchRows);
  for (size_t row = range_.firstRow; row < searchEnd; ++row) {
    std::vector<std::string> texts = RowTexts(row);
    bool holdsAll = std::all_of(headerNames.begin(), headerNames.end(), [&](const std::string& name) {
      return std::find(texts.begin(), texts.end(), name) != texts.end();
    });
    if (holdsAll) {
      headerRow_ = row;
      headers_ = std::move(texts);
      return;
    }
  }
  // No row holds them all: the first row stands as the header, and Column()
  // names the first one missing from it.
  headers_ = RowTexts(range_.firstRow);
}

std::vector<std::string> Sheet::RowTexts(size_t row) const {
  std::vector<std::string> texts;
  texts.reserve(range_.columns);
  for (size_t c = 0; c < range_.columns; ++c) texts.push_back(TextOf(source_->CellAt(index_, row, c)));
  return texts;
}

size_t Sheet::RowCount() const { return range_.endRow > headerRow_ ? range_.endRow - headerRow_ - 1 : 0; }

size_t Sheet::Column(std::string_view name) const {
  for (size_t c = 0; c < headers_.size(); ++c)
    if (headers_[c] == name) return c;
  throw WorkbookLayoutError("列\"" + std::string(name) + "\"不存在");
}

size_t Sheet::ExcelRow(size_t row) const { return headerRow_ + row + 2; }

std::string Sheet::ReadText(size_t row, size_t column) const { return TextOf(DataCell(row, column)); }

double Sheet::ReadFloat(size_t row, size_t column) const {
  CellValue cell = DataCell(row, column);
  switch (cell.kind) {
    case CellKind::kBlank:
    case CellKind::kError:
      return 0;
    case CellKind::kNumber:
    case CellKind::kDate:
    case CellKind::kDateTime:
    case CellKind::kTime:
      // A date in a number column counts as its day count, as Excel shows
      // it when the cell is formatted as a number.
      return cell.number;
    case CellKind::kText:
      if (IsBlankText(cell.text)) return 0;
      if (auto value = common::ParseDecimal(cell.text)) return *value;
      break;
  }
  throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是数字");
}

std::optional<common::DayDateTime> Sheet::ReadDate(size_t row, size_t column) const {
  CellValue cell = DataCell(row, column);
  switch (cell.kind) {
    case CellKind::kBlank:
    case CellKind::kError:
      return std::nullopt;
    case CellKind::kNumber:
    case CellKind::kDate:
    case CellKind::kDateTime:
    case CellKind::kTime:
      if (IsDayCount(cell.number)) return cell.number;
      break;
    case CellKind::kText:
      if (IsBlankText(cell.text)) return std::nullopt;
      if (auto days = ParseDateText(cell.text)) return days;
      break;
  }
  throw ConversionError(CellName(row, column) + "的值\"" + TextOf(cell) + "\"不是日期");
}

size_t Sheet::ColumnCount() const { return headers_.size(); }

CellValue Sheet::HeaderCell(size_t column) const {
  if (column >= headers_.size()) throw std::out_of_range("worksheet column outside the sheet");
  return source_->CellAt(index_, headerRow_, column);
}

CellValue Sheet::Cell(size_t row, size_t column) const { return DataCell(row, column); }

// "第3行"数量"列": the row as Excel numbers it.
std::string Sheet::CellName(size_t row, size_t column) const {
  return "第" + std::to_string(ExcelRow(row)) + "行\"" + headers_[column] + "\"列";
}

CellValue Sheet::DataCell(size_t row, size_t column) const {
  if (row >= RowCount() || column >= headers_.size()) throw std::out_of_range("worksheet cell outside the sheet");
  return source_->CellAt(index_, headerRow_ + 1 + row, column);
}

}  // namespace stockimport::workbook
