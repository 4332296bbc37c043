#include "common/time/day_date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/platform/system.h"

namespace common {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr double kSecondsPerDay = 86400.0;

sys_days ZeroDate() { return sys_days{year{1899} / month{12} / day{30}}; }

// Whole seconds since the zero date, rounded so that a value stored as a double
// (e.g. 45000.99999999) comes back as the second it was made from.
long long TotalSeconds(DayDateTime value) {
  if (value < 0) throw std::out_of_range("date before 1899-12-30");
  return static_cast<long long>(std::llround(value * kSecondsPerDay));
}

}  // namespace

bool IsValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999) return false;
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok() && m >= 1 &&
         d >= 1;
}

DayDateTime ToDayDateTime(const CivilDateTime& c) {
  if (!IsValidDate(c.year, c.month, c.day) || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
      c.second < 0 || c.second > 59)
    throw std::out_of_range("impossible date or time");
  sys_days date{year{c.year} / month{static_cast<unsigned>(c.month)} / day{static_cast<unsigned>(c.day)}};
  long long days = (date - ZeroDate()).count();
  if (days < 0) throw std::out_of_range("date before 1899-12-30");
  return static_cast<double>(days) + (c.hour * 3600 + c.minute * 60 + c.second) / kSecondsPerDay;
}

CivilDateTime ToCivil(DayDateTime value) {
  long long seconds = TotalSeconds(value);
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  year_month_day ymd{ZeroDate() + std::chrono::days{days}};
  CivilDateTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

DayDateTime DatePart(DayDateTime value) {
  if (value < 0) throw std::out_of_range("date before 1899-12-30");
  // The whole-day part: a time just before midnight stays on its own day,
  // however it would round to the second.
  return std::floor(value);
}

DayDateTime WholeSeconds(DayDateTime value) { return static_cast<double>(TotalSeconds(value)) / kSecondsPerDay; }

DayDateTime Now() {
  std::tm tm = LocalTime(std::time(nullptr));
  return ToDayDateTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec});
}

std::string FormatYymmdd(DayDateTime value) {
  CivilDateTime c = ToCivil(value);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.year % 100, c.month, c.day);
  return buf;
}

std::string FormatIsoDate(DayDateTime value) {
  CivilDateTime c = ToCivil(value);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string FormatIsoDateTime(DayDateTime value) {
  CivilDateTime c = ToCivil(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

}  // namespace common
