// UTF-8 text and its UTF-16 form (what ODBC's wide calls and the .xls format
// carry), and counting UTF-8 characters rather than bytes.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The UTF-16 form of `utf8`. Throws EncodingError (common/text/encoding_error.h) for
// bytes that are not well-formed UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8);

// The UTF-8 form of UTF-16 code units; a surrogate without its partner
// becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The last `count` characters of UTF-8 `text` (all of it when it has fewer).
std::string_view LastCharacters(std::string_view text, size_t count);

}  // namespace common
