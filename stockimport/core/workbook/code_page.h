// Text in a Windows code page (the 8-bit strings of Excel 95 workbooks) as
// UTF-8, through the system's own conversion: iconv on POSIX,
// MultiByteToWideChar on Windows. Implemented in code_page_posix.cpp and
// code_page_win.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stockimport::workbook {

// The UTF-8 text of `bytes`, text of Windows code page `codePage` (1252,
// 1251, 932, 10000 for Mac Roman, 20127 for ASCII...). None when this system
// has no conversion for that code page. Exact: throws common::EncodingError
// when the bytes are no text of that code page, never substitutes a character.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage);

}  // namespace stockimport::workbook
