#include "stockimport/core/import/rejected_rows_workbook.h"

#include <xlsxwriter.h>

#include <memory>
#include <new>

#include "common/platform/utf8_path.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/file_replace.h"

namespace stockimport {
namespace {

using workbook::CellKind;
using workbook::CellValue;

// The number formats of the copied day counts, as the readers tell them
// apart again (date_formats.h).
struct DayFormats {
  lxw_format* date;
  lxw_format* dateTime;
  lxw_format* time;
};

DayFormats AddDayFormats(lxw_workbook* book) {
  DayFormats formats{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book)};
  format_set_num_format(formats.date, "yyyy-mm-dd");
  format_set_num_format(formats.dateTime, "yyyy-mm-dd hh:mm:ss");
  format_set_num_format(formats.time, "hh:mm:ss");
  return formats;
}

bool WriteCell(lxw_worksheet* out, lxw_row_t row, lxw_col_t column, const CellValue& cell, const DayFormats& formats) {
  lxw_error error = LXW_NO_ERROR;
  switch (cell.kind) {
    case CellKind::kBlank:
    case CellKind::kError:
      break;
    case CellKind::kNumber:
      error = worksheet_write_number(out, row, column, cell.number, nullptr);
      break;
    case CellKind::kDate:
      error = worksheet_write_number(out, row, column, cell.number, formats.date);
      break;
    case CellKind::kDateTime:
      error = worksheet_write_number(out, row, column, cell.number, formats.dateTime);
      break;
    case CellKind::kTime:
      error = worksheet_write_number(out, row, column, cell.number, formats.time);
      break;
    case CellKind::kText:
      error = worksheet_write_string(out, row, column, cell.text.c_str(), nullptr);
      break;
  }
  return error == LXW_NO_ERROR;
}

// A cell the reader cannot read as any kind is left blank rather than
// costing the row.
template <typename Read>
CellValue CellOrBlank(Read read) {
  try {
    return read();
  } catch (const ConversionError&) {
    return {};
  }
}

// The header's own reason column, else the one after the last.
size_t ReasonColumn(const workbook::Sheet& sheet) {
  for (size_t column = 0; column < sheet.ColumnCount(); ++column) {
    CellValue cell = sheet.HeaderCell(column);
    if (cell.kind == CellKind::kText && cell.text == kReasonColumn) return column;
  }
  return sheet.ColumnCount();
}

// Writes the workbook at `file`. Returns false when a part of it could not be
// written (the file may then be there, half written).
bool WriteWorkbook(const std::filesystem::path& file, const workbook::Sheet& sheet, std::string_view sheetName,
                   const std::vector<RejectedRow>& rows) {
  const size_t reasonColumn = ReasonColumn(sheet);
  if (reasonColumn >= LXW_COL_MAX || rows.size() >= LXW_ROW_MAX) return false;
  // The rows go out in order, so each is written through as soon as the next
  // begins: memory stays that of one row however many are rejected.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // Freed unwritten on every early return; workbook_close writes and frees it.
  std::unique_ptr<lxw_workbook, decltype(&lxw_workbook_free)> book(
      workbook_new_opt(common::PathToUtf8(file).c_str(), &options), &lxw_workbook_free);
  if (!book) return false;
  lxw_worksheet* out = workbook_add_worksheet(book.get(), std::string(sheetName).c_str());
  if (!out) return false;
  const DayFormats formats = AddDayFormats(book.get());

  const auto reasonAt = static_cast<lxw_col_t>(reasonColumn);
  for (size_t column = 0; column < sheet.ColumnCount(); ++column) {
    if (column == reasonColumn) continue;
    if (!WriteCell(out, 0, static_cast<lxw_col_t>(column), CellOrBlank([&] { return sheet.HeaderCell(column); }),
                   formats))
      return false;
  }
  if (worksheet_write_string(out, 0, reasonAt, kReasonColumn, nullptr) != LXW_NO_ERROR) return false;
  lxw_row_t outRow = 1;
  for (const RejectedRow& rejected : rows) {
    for (size_t column = 0; column < sheet.ColumnCount(); ++column) {
      if (column == reasonColumn) continue;
      if (!WriteCell(out, outRow, static_cast<lxw_col_t>(column),
                     CellOrBlank([&] { return sheet.Cell(rejected.row, column); }), formats))
        return false;
    }
    if (worksheet_write_string(out, outRow, reasonAt, rejected.reason.c_str(), nullptr) != LXW_NO_ERROR) return false;
    ++outRow;
  }
  return workbook_close(book.release()) == LXW_NO_ERROR;
}

constexpr const char* kEarlierStays = "，其中仍是上次导入未导入的行";

}  // namespace

std::string SaveRejectedRows(const std::filesystem::path& folder, const workbook::Sheet* sheet,
                             std::string_view sheetName, const std::vector<RejectedRow>& rows) {
  const std::filesystem::path target = folder / common::PathFromUtf8(kRejectedRowsFileName);
  const std::string quoted = "\"" + common::PathToUtf8(target) + "\"";
  if (rows.empty() || sheet == nullptr) return RemoveEarlierFile(target) ? "" : "无法删除" + quoted + kEarlierStays;
  const bool saved = ReplaceFile(target, [&](const std::filesystem::path& temporary) {
    try {
      return WriteWorkbook(temporary, *sheet, sheetName, rows);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return false;  // a worksheet that can no longer be read
    }
  });
  if (saved) return {};
  return "无法写入" + quoted + (RemoveEarlierFile(target) ? "" : kEarlierStays);
}

}  // namespace stockimport
