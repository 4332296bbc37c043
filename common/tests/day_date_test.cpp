#include "common/time/day_date.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/time/clock.h"

namespace common {
namespace {

TEST(DayDate, KnownDayCounts) {
  struct Case {
    CivilDateTime civil;
    double days;
  } cases[] = {
      {{1899, 12, 30}, 0.0},
      {{1900, 1, 1}, 2.0},
      {{2025, 3, 3}, 45719.0},
      {{2025, 3, 3, 12, 0, 0}, 45719.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ToDayDateTime(c.civil), c.days) << c.days;
    CivilDateTime back = ToCivil(c.days);
    EXPECT_EQ(back.year, c.civil.year);
    EXPECT_EQ(back.month, c.civil.month);
    EXPECT_EQ(back.day, c.civil.day);
    EXPECT_EQ(back.hour, c.civil.hour);
  }
}

TEST(DayDate, Formats) {
  double d = ToDayDateTime({2025, 3, 3, 9, 5, 7});
  EXPECT_EQ(FormatYymmdd(d), "250303");
  EXPECT_EQ(FormatIsoDate(d), "2025-03-03");
  EXPECT_EQ(FormatIsoDateTime(d), "2025-03-03 09:05:07");
  EXPECT_EQ(FormatIsoDate(0.0), "1899-12-30");
  EXPECT_DOUBLE_EQ(DatePart(d), 45719.0);
}

TEST(DayDate, DatePartIsTheWholeDayPart) {
  EXPECT_DOUBLE_EQ(DatePart(46568.9999999), 46568.0);  // 2027-06-30 23:59:59.99
  EXPECT_DOUBLE_EQ(DatePart(46568.999995), 46568.0);
  EXPECT_DOUBLE_EQ(DatePart(0.5), 0.0);
  EXPECT_THROW(DatePart(-0.5), std::out_of_range);
}

TEST(DayDate, RefusesImpossibleDates) {
  EXPECT_THROW(ToDayDateTime({2025, 2, 30}), std::out_of_range);
  EXPECT_THROW(ToDayDateTime({2025, 13, 1}), std::out_of_range);
  EXPECT_THROW(ToDayDateTime({1899, 12, 29}), std::out_of_range);
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
}

TEST(DayDate, NowIsWholeSecondsAndTodayIsItsDate) {
  double now = Now();
  EXPECT_DOUBLE_EQ(WholeSeconds(now), now);
  double today = SystemClock().Today();
  EXPECT_LE(today, now);
  EXPECT_LT(now - today, 1.0 + 1e-9);
}

}  // namespace
}  // namespace common
