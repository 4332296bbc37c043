// The rejected rows of an import run written back as a workbook beside the
// error list, "未导入库存信息.xlsx": the clinic fixes them there and imports
// that file again.
//
// The workbook holds one worksheet, named as the imported one was asked for,
// whose first row is the imported sheet's header row and whose other rows are
// the rejected rows in the error list's order, every column copied as the
// imported workbook holds it: numbers as numbers, texts as texts, dates, times
// and date-times as such (shown "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd
// hh:mm:ss"); blank and error cells, and cells that cannot be read, stay
// blank. The column "原因" holds each row's reason (Rejection::reason, as one
// line, as its rejection line has it): the header's own column of
// that name when it has one (a workbook written here, imported again), else a
// new column after the last.
//
// What Excel cannot hold is written as far as it goes, never costing the
// file: a text is cut at 32,767 characters and a column past XFD dropped (the
// reason takes XFD itself when the used range reaches it), each said in the
// row's reason; a number that is none (NaN, an infinity) is blank; the
// worksheet's name is made one Excel takes (each of []:*?/\ as '_', at most
// 31 characters, no apostrophe first or last, "Sheet1" for none). A text
// that reads like an escape ("_x0041_") stays that text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stockimport/core/import/import_state.h"
#include "stockimport/core/workbook/workbook.h"

namespace stockimport {

inline constexpr const char* kRejectedRowsFileName = "未导入库存信息.xlsx";
inline constexpr const char* kReasonColumn = "原因";

// Writes `rows` (each by its data row of `sheet`) into
// `folder`/kRejectedRowsFileName, through a temporary name put in place
// (ReplaceFile; libxlsxwriter, which opens its files by name, writes in a
// PrivateFolder, copied from there), as worksheet `sheetName`; with no rows
// (`sheet` may then be null) removes that file instead, so that it never
// belongs to an earlier run. Returns "" when done, else why not: the file
// could not be written or removed, and whether the earlier run's file is
// still there. Never throws but std::bad_alloc.
std::string SaveRejectedRows(const std::filesystem::path& folder, const workbook::Sheet* sheet,
                             std::string_view sheetName, const std::vector<Rejection>& rows);

}  // namespace stockimport
