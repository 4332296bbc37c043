// Conversion between UTF-8 (text in memory) and GBK, code page 936 (text in the
// files and on the wire that the clinic's programs share).
//
// Both functions are exact: they never substitute or drop a character (the
// tag characters U+E0000 to U+E007F, which glibc's iconv drops, are refused as
// on Windows). Text that cannot be converted raises EncodingError, whose
// message names the direction only (never the text, which may be private).
#pragma once

#include <string>
#include <string_view>

#include "common/text/encoding_error.h"

namespace common {

// Returns the GBK bytes of `utf8`. Throws EncodingError for malformed UTF-8 or
// a character that GBK lacks.
std::string Utf8ToGbk(std::string_view utf8);

// Returns the UTF-8 text of the GBK bytes `gbk`. Throws EncodingError for a
// byte sequence that is not GBK (a cut-off lead byte included).
std::string GbkToUtf8(std::string_view gbk);

}  // namespace common
