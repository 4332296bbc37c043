// How the worksheet reader reads text cells as blanks and dates.
// Pure functions: no workbook involved, nothing thrown except where stated.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/time/day_date.h"

namespace stockimport::workbook {

// True when `text` holds only spaces and control characters (or nothing).
bool IsBlankText(std::string_view text);

// The day count of a date written "yyyy-mm-dd" or "yyyy/m/d" (4-digit year,
// 1- or 2-digit month and day, one kind of separator), optionally followed by
// one space and "hh:mm:ss"; blanks around it are allowed. Returns none for
// anything else, for an impossible date ("2025-02-30") and for dates before
// 1899-12-30.
std::optional<common::DayDateTime> ParseDateText(std::string_view text);

// The day-count fraction of a time of day written "hh:mm:ss"; none otherwise.
std::optional<common::DayDateTime> ParseTimeText(std::string_view text);

}  // namespace stockimport::workbook
