// How Workbook::Open reads a file: BIFF8 workbooks (Excel 97-2003) with our own
// reader, Excel 95 (BIFF5) workbooks with FreeXL.
#pragma once

#include <filesystem>
#include <memory>

#include "stockimport/core/workbook/grid_sheet.h"

namespace stockimport::workbook {

// The workbook at `path`. Throws WorkbookOpenError as Workbook::Open does.
std::unique_ptr<GridWorkbook> OpenWorkbookFile(const std::filesystem::path& path);

}  // namespace stockimport::workbook
