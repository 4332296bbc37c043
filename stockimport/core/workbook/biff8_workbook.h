// The Workbook of workbook.h over our own BIFF8 reader (biff8_book.h).
#pragma once

#include <memory>
#include <string_view>

#include "stockimport/core/workbook/grid_sheet.h"

namespace stockimport::workbook {

// The workbook in the BIFF8 Workbook stream `stream`. Throws FileFormatError
// (kDamaged) for damaged records.
std::unique_ptr<GridWorkbook> ReadBiff8Workbook(std::string_view stream);

}  // namespace stockimport::workbook
