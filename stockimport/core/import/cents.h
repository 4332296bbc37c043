// Money rounded to cents as the charging program rounds it: formatted with
// "0.00" and read back.
#pragma once

namespace stockimport {

// `value` rounded to two decimal places, halves away from zero, as formatting
// with "0.00" and reading back gives: the decimal digits of the value (15
// significant) decide, so 2.675 becomes 2.68. Infinities and NaN come back
// as they are.
double RoundToCents(double value);

}  // namespace stockimport
