#include "stockimport/core/db/database.h"

#include <charconv>
#include <cmath>

#include "stockimport/core/errors.h"

namespace stockimport::db {
namespace {

bool IsBlank(char ch) { return ch == ' ' || (static_cast<unsigned char>(ch) < 0x20); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

double Field::asFloat() const {
  if (!text_) return 0.0;
  if (number_) return *number_;
  std::string_view digits = Trim(*text_);
  // from_chars takes no plus sign; a sign after it ("+-1") stays invalid.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    throw ConversionError("'" + *text_ + "' is not a valid floating point value");
  return value;
}

const Field& Result::at(size_t row, std::string_view column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (EqualsIgnoringAsciiCase(columns_[i], column)) return rows_.at(row).at(i);
  throw DatabaseError("Field '" + std::string(column) + "' not found");
}

}  // namespace stockimport::db
