#include "stockimport/core/workbook/library_path.h"

namespace stockimport::workbook {

std::string LibraryPath(const std::filesystem::path& path) { return path.native(); }

}  // namespace stockimport::workbook
