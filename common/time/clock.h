// The clock a unit reads today and now from, handed to it so that a test can
// set the time (common/testing/settable_clock.h), a day's end included.
// SystemClock() is the local clock of the computer (Now() of day_date.h).
#pragma once

#include "common/time/day_date.h"

namespace common {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time, in whole seconds.
  virtual DayDateTime Now() const = 0;
  // The date of Now() (time 00:00).
  DayDateTime Today() const { return DatePart(Now()); }
};

// The computer's local clock; one instance, usable from any thread.
const Clock& SystemClock();

}  // namespace common
