// Small text rules of the import: trimming as the charging program trims, and
// money rounding to two decimals.
#pragma once

#include <string>
#include <string_view>

#include "common/text/ascii.h"

namespace stockimport {

// `text` without the blanks and control characters at both ends.
inline std::string Trimmed(std::string_view text) { return std::string(common::TrimBlanks(text)); }

// `value` rounded to two decimal places, halves away from zero, as formatting
// with "0.00" and reading back gives: the decimal digits of the value (15
// significant) decide, so 2.675 becomes 2.68.
double RoundToCents(double value);

}  // namespace stockimport
