#include "stockimport/core/import/rejected_rows_workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "common/platform/private_folder.h"
#include "common/platform/utf8_path.h"
#include "stockimport/core/errors.h"
#include "stockimport/core/import/file_replace.h"
#include "stockimport/core/import/one_line.h"

namespace stockimport {
namespace {

using workbook::CellKind;
using workbook::CellValue;

// What a worksheet holds, as Excel and libxlsxwriter count it: columns A to
// XFD, texts of 32,767 characters, names of 31.
constexpr size_t kMaxColumns = LXW_COL_MAX;
constexpr size_t kMaxCellCharacters = 32767;
constexpr size_t kMaxSheetNameCharacters = LXW_SHEETNAME_MAX;
constexpr const char* kDefaultSheetName = "Sheet1";
constexpr std::string_view kSheetNameForbidden = "[]:*?/\\";

// The bytes of the UTF-8 character that `lead` begins.
size_t CharacterBytes(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `text` holds "_xHHHH_" at `at`, which readers take for the escape
// of the character HHHH.
bool StartsEscape(std::string_view text, size_t at) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (size_t k = at + 2; k < at + 6; ++k)
    if (!IsHexDigit(text[k])) return false;
  return true;
}

// A text as a cell holds it: at most 32,767 characters as Excel counts them
// (UTF-16 units), and no more than that many handed to libxlsxwriter,
// which counts its escapes too. libxlsxwriter does not escape a literal
// "_xHHHH_"; its '_' is written as the escape "_x005F_", so that it reads
// back as written.
struct CellText {
  std::string text;
  bool cut = false;
};

CellText ForCell(std::string_view text) {
  CellText out;
  size_t units = 0;
  size_t written = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t bytes = std::min(CharacterBytes(text[at]), text.size() - at);
    const bool escape = StartsEscape(text, at);
    const size_t characterUnits = bytes == 4 ? 2 : 1;
    const size_t characterWritten = escape ? 7 : 1;
    if (units + characterUnits > kMaxCellCharacters || written + characterWritten > kMaxCellCharacters) {
      out.cut = true;
      break;
    }
    if (escape)
      out.text += "_x005F_";
    else
      out.text.append(text.substr(at, bytes));
    units += characterUnits;
    written += characterWritten;
    at += bytes;
  }
  return out;
}

// The worksheet's name as Excel takes it: each of []:*?/\ as '_', at most 31
// characters, no apostrophe first or last, not empty.
std::string ValidSheetName(std::string_view asked) {
  std::string name;
  size_t units = 0;
  for (size_t at = 0; at < asked.size();) {
    const size_t bytes = std::min(CharacterBytes(asked[at]), asked.size() - at);
    units += bytes == 4 ? 2 : 1;
    if (units > kMaxSheetNameCharacters) break;
    if (bytes == 1 && kSheetNameForbidden.find(asked[at]) != std::string_view::npos)
      name += '_';
    else
      name.append(asked.substr(at, bytes));
    at += bytes;
  }
  if (name.empty()) return kDefaultSheetName;
  if (name.front() == '\'') name.front() = '_';
  if (name.back() == '\'') name.back() = '_';
  return name;
}

// Excel's name of a column: A, B, ..., Z, AA, ..., XFD.
std::string ColumnName(size_t column) {
  std::string name;
  for (size_t n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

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

// Writes `cell`; returns false when libxlsxwriter refuses it. A number that
// is none (NaN, an infinity: no cell holds one) stays blank. Sets `cut` when
// a text had to be cut.
bool WriteCell(lxw_worksheet* out, lxw_row_t row, lxw_col_t column, const CellValue& cell, const DayFormats& formats,
               bool& cut) {
  lxw_error error = LXW_NO_ERROR;
  if (cell.kind != CellKind::kText && !std::isfinite(cell.number)) return true;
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
    case CellKind::kText: {
      CellText text = ForCell(cell.text);
      cut = text.cut;
      error = worksheet_write_string(out, row, column, text.text.c_str(), nullptr);
      break;
    }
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

// Where the reason goes: the header's own reason column, else the one after
// the last; the last column a worksheet has (XFD) when there is none after
// it, whose cells then give way.
struct ReasonPlace {
  size_t column;
  bool displaces;  // whether a column of the sheet gives way to it
};

ReasonPlace PlaceReason(const workbook::Sheet& sheet) {
  for (size_t column = 0; column < sheet.ColumnCount() && column < kMaxColumns; ++column) {
    CellValue cell = CellOrBlank([&] { return sheet.HeaderCell(column); });
    if (cell.kind == CellKind::kText && cell.text == kReasonColumn) return {column, false};
  }
  if (sheet.ColumnCount() < kMaxColumns) return {sheet.ColumnCount(), false};
  return {kMaxColumns - 1, true};
}

// Writes the cells of one row of `sheet` (`read` gives them) but its reason;
// the columns that do not fit (one that gives way to the reason, those past
// XFD) are dropped. Returns false when libxlsxwriter refuses a cell. `notes`
// gets what did not fit as it was, for the row's reason.
template <typename Read>
bool WriteCells(lxw_worksheet* out, lxw_row_t row, const workbook::Sheet& sheet, ReasonPlace reason, Read read,
                const DayFormats& formats, std::string& notes) {
  std::string cuts;
  bool dropped = false;
  for (size_t column = 0; column < sheet.ColumnCount(); ++column) {
    if (column == reason.column || column >= kMaxColumns) {
      if (column != reason.column || reason.displaces)
        dropped = dropped || CellOrBlank([&] { return read(column); }).kind != CellKind::kBlank;
      continue;
    }
    bool cut = false;
    if (!WriteCell(out, row, static_cast<lxw_col_t>(column), CellOrBlank([&] { return read(column); }), formats, cut))
      return false;
    if (cut) cuts += (cuts.empty() ? "" : "、") + ColumnName(column);
  }
  if (!cuts.empty()) notes += "；" + cuts + "列的文字长于32767个字符，已截断";
  if (dropped) notes += "；" + ColumnName(reason.column) + "列起的内容超出工作表的最后一列，未写入";
  return true;
}

// Writes the workbook at `file`. Returns false when a part of it could not be
// written (the file may then be there, half written).
bool WriteWorkbook(const std::filesystem::path& file, const workbook::Sheet& sheet, std::string_view sheetName,
                   const std::vector<Rejection>& rows) {
  if (rows.size() >= LXW_ROW_MAX) return false;
  const ReasonPlace reason = PlaceReason(sheet);
  const auto reasonAt = static_cast<lxw_col_t>(reason.column);
  // The rows go out in order, so each is written through as soon as the next
  // begins: memory stays that of one row however many are rejected.
  // Its own row files it makes exclusively, under random names in the
  // system's temporary folder, and removes at once (tmpfileplus).
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // Freed unwritten on every early return; workbook_close writes and frees it.
  std::unique_ptr<lxw_workbook, decltype(&lxw_workbook_free)> book(
      workbook_new_opt(common::PathToUtf8(file).c_str(), &options), &lxw_workbook_free);
  if (!book) return false;
  lxw_worksheet* out = workbook_add_worksheet(book.get(), ValidSheetName(sheetName).c_str());
  if (!out) return false;
  const DayFormats formats = AddDayFormats(book.get());

  // The header's own notes have no place: its reason cell is the column's name.
  std::string headerNotes;
  if (!WriteCells(
          out, 0, sheet, reason, [&](size_t column) { return sheet.HeaderCell(column); }, formats, headerNotes) ||
      worksheet_write_string(out, 0, reasonAt, kReasonColumn, nullptr) != LXW_NO_ERROR)
    return false;
  lxw_row_t outRow = 1;
  for (const Rejection& rejected : rows) {
    std::string notes;
    if (!WriteCells(
            out, outRow, sheet, reason, [&](size_t column) { return sheet.Cell(rejected.row, column); }, formats,
            notes) ||
        worksheet_write_string(out, outRow, reasonAt, ForCell(OneLine(rejected.reason) + notes).text.c_str(),
                               nullptr) != LXW_NO_ERROR)
      return false;
    ++outRow;
  }
  return workbook_close(book.release()) == LXW_NO_ERROR;
}

// The written workbook, from its private folder into the temporary file.
bool CopyWorkbook(const std::filesystem::path& file, common::NewFile& temporary) {
  std::ifstream in(file, std::ios::binary);
  return in && CopyInto(in, temporary);
}

constexpr const char* kEarlierStays = "，其中仍是上次导入未导入的行";

}  // namespace

std::string SaveRejectedRows(const std::filesystem::path& folder, const workbook::Sheet* sheet,
                             std::string_view sheetName, const std::vector<Rejection>& rows) {
  const std::filesystem::path target = folder / common::PathFromUtf8(kRejectedRowsFileName);
  const std::string quoted = "\"" + common::PathToUtf8(target) + "\"";
  if (rows.empty() || sheet == nullptr) return RemoveEarlierFile(target) ? "" : "无法删除" + quoted + kEarlierStays;
  const bool saved = ReplaceFile(target, [&](common::NewFile& temporary) {
    try {
      // libxlsxwriter makes its files by name itself: in a folder of our
      // own, where no one can plant a link, and copied from there.
      common::PrivateFolder scratch("stockimport-rows");
      const std::filesystem::path file = scratch.Path() / "rows.xlsx";
      return WriteWorkbook(file, *sheet, sheetName, rows) && CopyWorkbook(file, temporary);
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
