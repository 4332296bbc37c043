#include "stockimport/core/workbook/cell_text.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

#include "common/text/ascii.h"

namespace stockimport::workbook {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads min_digits..max_digits decimal digits at `pos`; none when there are fewer or more.
std::optional<int> ReadNumber(std::string_view text, size_t& pos, size_t min_digits, size_t max_digits) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    if (pos - start == max_digits) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos - start < min_digits) return std::nullopt;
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

std::string NumberText(double value) {
  if (value == 0) return "0";  // also turns -0 into "0"
  // Plain notation of a double needs at most ~330 characters (5e-324).
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) throw std::logic_error("number too long to format");
  return std::string(buffer, result.ptr);
}

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view t = common::TrimBlanks(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  size_t number_start = pos;
  size_t digits = 0;
  while (pos < t.size() && IsDigit(t[pos])) ++pos, ++digits;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    while (pos < t.size() && IsDigit(t[pos])) ++pos, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
    size_t exponent_start = pos;
    while (pos < t.size() && IsDigit(t[pos])) ++pos;
    if (pos == exponent_start) return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  // from_chars takes no leading '+'; the sign is applied afterwards.
  double value = 0;
  auto result = std::from_chars(t.data() + number_start, t.data() + t.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return negative ? -value : value;
}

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
    auto with_time = ReadTime(t, pos, civil);
    if (!with_time || pos != t.size()) return std::nullopt;
    civil = *with_time;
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
