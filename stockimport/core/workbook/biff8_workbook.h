// The cells of a workbook read by our own BIFF8 reader (biff8_book.h).
#pragma once

#include <memory>
#include <string_view>

#include "stockimport/core/workbook/cell_source.h"

namespace stockimport::workbook {

// The cells of the BIFF8 Workbook stream `stream`, read completely at once.
// Throws FileFormatError (kDamaged) for damaged records.
std::shared_ptr<const CellSource> ReadBiff8Workbook(std::string_view stream);

}  // namespace stockimport::workbook
