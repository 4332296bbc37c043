#include "stockimport/core/workbook/library_path.h"

#include "common/platform/wide_text.h"

namespace stockimport::workbook {

std::string LibraryPath(const std::filesystem::path& path) {
  try {
    return common::WideToAnsi(path.native());
  } catch (const common::EncodingError&) {
    return {};
  }
}

}  // namespace stockimport::workbook
