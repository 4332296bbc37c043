// Byte-wise text rules shared by both programs: ASCII-only case folding (as
// Windows compares INI names, parameter names and image names) and trimming of
// blanks and control characters (as the charging program trims codes).
// Bytes of multi-byte characters are never changed or taken for blanks.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `text` with the bytes a-z replaced by A-Z; every other byte is kept.
std::string AsciiUpper(std::string_view text);

// True when `a` and `b` are equal once ASCII letters are folded to one case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` without the spaces and control characters (bytes up to 0x20, and
// 0x7F) at both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace common
