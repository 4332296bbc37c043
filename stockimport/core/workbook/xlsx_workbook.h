// The cells of an Office Open XML workbook (.xlsx, .xlsm; transitional or
// strict SpreadsheetML), read by our own reader into the same cells as the
// BIFF8 reader makes:
//
// - Parts are found through relationships (_rels/.rels -> workbook -> its
//   worksheets, shared strings and styles); targets may be relative or
//   absolute, use '\' and differ in ASCII case from the part names.
// - Worksheets in the order of the workbook's <sheet> elements; chartsheets,
//   dialog and macro sheets are left out.
// - A number whose style's format is a date or time format is a date cell
//   (+1462 days in a 1904 workbook); t="d" cells are ISO 8601 dates, kept as
//   written. Booleans are numbers 0 and 1, errors error cells, formulas their
//   cached value; an empty or missing <v> is a blank cell.
// - The used range is that of the <c> elements present (<dimension> is not
//   trusted).
//
// The package is opened at once (relationships, workbook, shared strings,
// styles); a worksheet is inflated and parsed, streamed, only when its cells
// are first asked for. Every part's inflated size is limited (256 MiB each,
// 1 GiB in all), and a cell's text to 32,767 characters. What the reader
// keeps (texts, cells) follows the file's size: beyond 16 bytes per byte of
// the file plus 64 MiB (a deflated package may inflate a thousandfold) the
// workbook is refused as damaged. Texts are kept in TextTables, a cell in 16
// bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "stockimport/core/workbook/cell_source.h"

namespace stockimport::workbook {

struct XlsxLimits {
  uint64_t partBytes = uint64_t{256} << 20;
  uint64_t totalBytes = uint64_t{1} << 30;
  // What the reader keeps: keptBytesPerFileByte × the file's size + keptAllowance.
  uint64_t keptBytesPerFileByte = 16;
  uint64_t keptAllowance = uint64_t{64} << 20;
};

// The cells of the zip package `file` (the bytes of the file at `path`, which
// name it in errors). Throws FileFormatError: kNotWorkbook when the package
// holds no SpreadsheetML workbook, kDamaged when it is broken or beyond the
// limits. A worksheet found damaged when first read throws WorkbookOpenError
// naming `path` from GetUsedRange / CellAt.
std::shared_ptr<const CellSource> ReadXlsxWorkbook(std::string file, const std::filesystem::path& path,
                                                   XlsxLimits limits = {});

}  // namespace stockimport::workbook
