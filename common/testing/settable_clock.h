// SettableClock: a Clock (common/time/clock.h) that shows the time it was
// last set to, in whole seconds, so that a test decides when a day ends.
#pragma once

#include "common/time/clock.h"

namespace common::test_support {

class SettableClock : public Clock {
 public:
  explicit SettableClock(DayDateTime now) { Set(now); }
  DayDateTime Now() const override { return now_; }
  void Set(DayDateTime now) { now_ = WholeSeconds(now); }

 private:
  DayDateTime now_ = 0;
};

}  // namespace common::test_support
