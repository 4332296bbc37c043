#include "stockimport/core/workbook/cell_text.h"

#include <stdexcept>

#include "common/text/ascii.h"

namespace stockimport::workbook {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads minDigits..maxDigits decimal digits at `pos`; none when there are fewer or more.
std::optional<int> ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    if (pos - start == maxDigits) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos - start < minDigits) return std::nullopt;
  return value;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "hh:mm:ss" at `pos` (1- or 2-digit hour), set into `civil`.
std::optional<common::CivilDateTime> ReadTime(std::string_view text, size_t& pos, common::CivilDateTime civil) {
  auto hour = ReadNumber(text, pos, 1, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  auto minute = ReadNumber(text, pos, 2, 2);
  if (!minute || !Expect(text, pos, ':')) return std::nullopt;
  auto second = ReadNumber(text, pos, 2, 2);
  if (!second) return std::nullopt;
  civil.hour = *hour;
  civil.minute = *minute;
  civil.second = *second;
  return civil;
}

std::optional<common::DayDateTime> ToDays(const common::CivilDateTime& civil) {
  try {
    return common::ToDayDateTime(civil);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

}  // namespace

bool IsBlankText(std::string_view text) { return common::TrimBlanks(text).empty(); }

std::optional<common::DayDateTime> ParseDateText(std::string_view text) {
  std::string_view t = common::TrimBlanks(text);
  size_t pos = 0;
  auto year = ReadNumber(t, pos, 4, 4);
  if (!year || pos >= t.size() || (t[pos] != '-' && t[pos] != '/')) return std::nullopt;
  char separator = t[pos++];
  auto month = ReadNumber(t, pos, 1, 2);
  if (!month || !Expect(t, pos, separator)) return std::nullopt;
  auto day = ReadNumber(t, pos, 1, 2);
  if (!day) return std::nullopt;
  common::CivilDateTime civil;
  civil.year = *year;
  civil.month = *month;
  civil.day = *day;
  civil.hour = civil.minute = civil.second = 0;
  if (pos < t.size()) {
    if (!Expect(t, pos, ' ')) return std::nullopt;
    auto withTime = ReadTime(t, pos, civil);
    if (!withTime || pos != t.size()) return std::nullopt;
    civil = *withTime;
  }
  return ToDays(civil);
}

std::optional<common::DayDateTime> ParseTimeText(std::string_view text) {
  std::string_view t = common::TrimBlanks(text);
  size_t pos = 0;
  auto civil = ReadTime(t, pos, common::CivilDateTime{});
  if (!civil || pos != t.size()) return std::nullopt;
  return ToDays(*civil);
}

}  // namespace stockimport::workbook
