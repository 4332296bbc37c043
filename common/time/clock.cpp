#include "common/time/clock.h"

namespace common {
namespace {

class LocalClock : public Clock {
 public:
  DayDateTime Now() const override { return common::Now(); }
};

}  // namespace

const Clock& SystemClock() {
  static const LocalClock kLocalClock;
  return kLocalClock;
}

}  // namespace common
