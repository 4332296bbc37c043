// Day-count date-times: a double whose whole part counts days since the zero
// date 1899-12-30 and whose fraction is the time of day. Only dates on or after
// the zero date are formed or formatted here; earlier dates never occur in the
// clinic's data and raise std::out_of_range.
#pragma once

#include <optional>
#include <string>

namespace common {

using DayDateTime = double;

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// Returns the day count of a calendar date and time. Throws std::out_of_range
// for an impossible date (month 13, 30 February) or one before the zero date.
DayDateTime ToDayDateTime(const CivilDateTime& civil);

// Returns the calendar date and time of a day count, cut to whole seconds.
CivilDateTime ToCivil(DayDateTime value);

// The date part (the whole-day part, time 00:00) and the value rounded to
// whole seconds.
DayDateTime DatePart(DayDateTime value);
DayDateTime WholeSeconds(DayDateTime value);

// The local clock: now, in whole seconds (SystemClock() of clock.h reads
// it). A unit whose results depend on the day takes a Clock instead.
DayDateTime Now();

// "yymmdd", "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss" of a day count.
std::string FormatYymmdd(DayDateTime value);
std::string FormatIsoDate(DayDateTime value);
std::string FormatIsoDateTime(DayDateTime value);

// True for a real calendar date within years 1 to 9999.
bool IsValidDate(int year, int month, int day);

}  // namespace common
