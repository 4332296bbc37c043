// Small text rules of the import: trimming as the charging program trims, and
// one-line texts for the error list, and money rounding to two decimals.
#pragma once

#include <string>
#include <string_view>

#include "common/text/ascii.h"

namespace stockimport {

// `text` without the blanks and control characters at both ends.
inline std::string Trimmed(std::string_view text) { return std::string(common::TrimBlanks(text)); }

// `text` as one line of the error list: each line break (CR LF, CR or LF)
// becomes one blank, so a reason or a cell text spanning lines (a driver's
// message, a cell typed with Alt+Enter) never splits a line of the CR LF file.
std::string OneLine(std::string_view text);

// `value` rounded to two decimal places, halves away from zero, as formatting
// with "0.00" and reading back gives: the decimal digits of the value (15
// significant) decide, so 2.675 becomes 2.68.
double RoundToCents(double value);

}  // namespace stockimport
