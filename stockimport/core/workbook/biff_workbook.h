// The cells of an Excel 97-2003 (BIFF8) or Excel 5/95 (BIFF5/BIFF7) workbook,
// read by our own reader (biff_book.h).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "stockimport/core/workbook/cell_source.h"

namespace stockimport::workbook {

// The cells of the workbook stream `stream` (the compound file's "Workbook"
// or "Book" stream of the file at `path`, which names it in errors). Its
// globals are read at once: throws FileFormatError, kPasswordProtected when
// the workbook is encrypted, kDamaged when they are damaged. A worksheet is
// read when its cells are first asked for; one found damaged then throws
// WorkbookOpenError naming `path` from GetUsedRange / CellAt.
std::shared_ptr<const CellSource> ReadBiffWorkbook(std::string stream, const std::filesystem::path& path);

}  // namespace stockimport::workbook
