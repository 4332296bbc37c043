// The cells of an Office Open XML workbook (.xlsx, .xlsm; transitional or
// strict SpreadsheetML), read by our own reader into the same cells as the
// BIFF8 reader makes. The package is read part by part, one unit each:
//
// - xlsx_relationships: parts are found through relationships (_rels/.rels ->
//   workbook -> its worksheets, shared strings and styles); targets may be
//   relative or absolute, use '\' and differ in ASCII case from the part names.
// - xlsx_workbook_part: worksheets in the order of the workbook's <sheet>
//   elements (chartsheets, dialog and macro sheets are left out), and the
//   date system.
// - xlsx_shared_strings, xlsx_styles: the texts the cells share, and which
//   cell formats make dates.
// - xlsx_worksheet: a worksheet's cells, and what each cell's value means.
//
// The package is opened at once (relationships, workbook, shared strings,
// styles); a worksheet is inflated and parsed, streamed, when it is opened:
// the first time its used range (or a cell) is asked for, read and checked
// whole then, so no later read of its cells fails. Every part's inflated size
// is limited (256 MiB each, 1 GiB in all), and a cell's text to 32,767
// characters. What the reader keeps (texts, cells) follows the file's size:
// beyond 16 bytes per byte of the file plus 64 MiB (a deflated package may
// inflate a thousandfold) the workbook is refused as damaged. Texts are kept
// in TextTables, a cell in 16 bytes; a worksheet is kept only as its cells.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "stockimport/core/workbook/cell_source.h"
#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

// The cells of the zip package `file` (the bytes of the file at `path`, which
// name it in errors). Throws FileFormatError: kNotWorkbook when the package
// holds no SpreadsheetML workbook, kDamaged when it is broken or beyond the
// limits. A worksheet found damaged when it is opened throws
// WorkbookOpenError naming `path` from GetUsedRange (or CellAt, when it is the
// first to ask for the worksheet).
std::shared_ptr<const CellSource> ReadXlsxWorkbook(std::string file, const std::filesystem::path& path,
                                                   XlsxLimits limits = {});

}  // namespace stockimport::workbook
