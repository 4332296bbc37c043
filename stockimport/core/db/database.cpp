#include "stockimport/core/db/database.h"

#include <charconv>
#include <cmath>

#include "common/text/ascii.h"
#include "stockimport/core/errors.h"

namespace stockimport::db {

std::string Field::asText() const {
  if (const double* number = std::get_if<double>(&value_)) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, end);
  }
  if (const std::string* text = std::get_if<std::string>(&value_)) return *text;
  return std::string();
}

double Field::asFloat() const {
  if (isNull()) return 0.0;
  if (const double* number = std::get_if<double>(&value_)) return *number;
  const std::string& text = std::get<std::string>(value_);
  std::string_view digits = common::TrimBlanks(text);
  // from_chars takes no plus sign; a sign after it ("+-1") stays invalid.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    throw ConversionError("'" + text + "' is not a valid floating point value");
  return value;
}

const Field& Result::at(size_t row, std::string_view column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (common::EqualsIgnoringAsciiCase(columns_[i], column)) return rows_.at(row).at(i);
  throw DatabaseError("Field '" + std::string(column) + "' not found");
}

}  // namespace stockimport::db
