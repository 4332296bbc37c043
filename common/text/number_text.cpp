#include "common/text/number_text.h"

#include <charconv>
#include <system_error>

#include "common/text/ascii.h"

namespace common {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `pos` past the digits there; returns how many there were.
size_t SkipDigits(std::string_view text, size_t& pos) {
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos - start;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  size_t numberStart = pos;
  size_t digits = SkipDigits(t, pos);
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    digits += SkipDigits(t, pos);
  }
  if (digits == 0) return std::nullopt;
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
    if (SkipDigits(t, pos) == 0) return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  // The form is checked above; from_chars takes no leading '+', so the sign is
  // applied afterwards. It refuses values beyond double (result_out_of_range).
  double value = 0;
  auto result = std::from_chars(t.data() + numberStart, t.data() + t.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string ShortestDecimalText(double value) {
  if (value == 0) return "0";  // also turns -0 into "0"
  // Plain notation of a double needs at most ~330 characters (5e-324).
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace common
