// Decimal numbers as text, the one way both programs read and write them:
// workbook cells, database fields and codes all go through here, so a number
// reads and prints the same wherever it comes from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The number written in `text`: optional blanks, an optional sign, digits with
// an optional fraction, an optional exponent, optional blanks. Returns none for
// anything else (blank text, "1,000", "12a", "inf", "0x10", a value beyond
// double).
std::optional<double> ParseDecimal(std::string_view text);

// The shortest decimal text that reads back as `value`, in plain notation
// (never an exponent, no trailing ".0"): 1001 -> "1001", 0.1 -> "0.1",
// 1e21 -> "1000000000000000000000"; -0 -> "0". Infinities and NaN, which no
// cell or field holds, come out as "inf", "-inf" and "nan".
std::string ShortestDecimalText(double value);

}  // namespace common
