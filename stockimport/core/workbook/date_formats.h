// Which number formats show a date, a time or both: Excel's built-in format
// indexes and the text of a workbook's own formats.
#pragma once

#include <cstdint>
#include <string_view>

#include "stockimport/core/workbook/cell_value.h"

namespace stockimport::workbook {

enum class DateFormatKind { kNotDate, kDate, kDateTime, kTime };

// Built-in formats: 14-17 and the East Asian 27-31, 36, 50-54 and 57-58 are
// dates, 18-21, 45-47 and the East Asian 32-35 and 55-56 times, 22 a date with
// time; every other index is no date.
DateFormatKind BuiltInFormatKind(uint16_t index);

// A format text: a date when it holds y, d or m (without h or s: "mm:ss" is
// minutes), a time when it holds h or s ("[h]:mm" elapsed time too), both
// when it holds both. Quoted text, escaped characters (\x, _x, *x) and
// [bracketed] codes other than elapsed time ([h], [mm], [ss]) do not count.
DateFormatKind ClassifyFormatText(std::string_view format);

// The kind of a number cell shown in a format of `kind`: a date, date-time or
// time cell, else a plain number.
CellKind NumberCellKind(DateFormatKind kind);

}  // namespace stockimport::workbook
