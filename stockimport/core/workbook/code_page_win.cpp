// Code pages through the system's conversion, as far as Windows has them installed.
#include <windows.h>

#include "common/platform/wide_text.h"
#include "stockimport/core/workbook/code_page.h"

namespace stockimport::workbook {

std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  if (!IsValidCodePage(codePage)) return std::nullopt;
  return common::WideToUtf8(common::AnsiToWide(bytes, codePage));
}

}  // namespace stockimport::workbook
