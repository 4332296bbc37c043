// Trimming as the charging program trims its texts: blanks and control
// characters dropped at both ends.
#pragma once

#include <string>
#include <string_view>

#include "common/text/ascii.h"

namespace stockimport {

// `text` without the blanks and control characters at both ends.
inline std::string Trimmed(std::string_view text) { return std::string(common::TrimBlanks(text)); }

}  // namespace stockimport
