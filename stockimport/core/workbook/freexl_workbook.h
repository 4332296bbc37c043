// Workbooks read by FreeXL: the reader of Excel 95 (BIFF5) workbooks, and the
// reference the tests hold our own BIFF8 reader against.
#pragma once

#include <filesystem>
#include <memory>

#include "stockimport/core/workbook/grid_sheet.h"

namespace stockimport::workbook {

// Opens `path` with FreeXL (BIFF5 or BIFF8). Throws WorkbookOpenError as
// Workbook::Open does.
std::unique_ptr<GridWorkbook> OpenWithFreeXl(const std::filesystem::path& path);

}  // namespace stockimport::workbook
