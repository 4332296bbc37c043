// Workbooks read by FreeXL: the reader of Excel 95 (BIFF5) workbooks, and the
// reference the tests hold our own BIFF8 reader against.
#pragma once

#include <filesystem>
#include <memory>

#include "stockimport/core/workbook/cell_source.h"

namespace stockimport::workbook {

// The cells of `path` read with FreeXL (BIFF5 or BIFF8). FreeXL hands date
// cells over as texts; they are read back into day counts, which keeps them to
// the second and loses what FreeXL's texts lose: day counts below 1 come back
// as 1 (FreeXL shows them as 1900-01-01), and a time rounded up to midnight
// stays 23:59:59 of its day. FreeXL keeps no first row of the used range: it
// is the first row that holds a value (row 1 when none does). Throws WorkbookOpenError as
// Workbook::Open does.
std::shared_ptr<const CellSource> OpenWithFreeXl(const std::filesystem::path& path);

}  // namespace stockimport::workbook
